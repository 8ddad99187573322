// The controlling terminal: where questions are asked and answered, and how
// wide the progress bar may be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zipspan {

bool IsTerminal(int fd);
// Columns of the terminal on fd; 80 when it cannot be told.
int TerminalColumns(int fd);

// Milliseconds on a steady clock that is cheap to read but may lag by a few
// milliseconds (a clock tick): enough to pace redraws of a display.
std::int64_t CoarseMilliseconds();

// /dev/tty (on Windows the console, CONIN$ and CONOUT$), opened once. Absent
// when the program has no controlling terminal (run from cron, a service, or
// a pipeline detached from any terminal; on Windows, without a console).
class Tty {
public:
    Tty();
    ~Tty();
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    bool Available() const { return input_ != kNone; }
    void Write(const std::string& text) const;
    // One line typed by the user, without its line end; nothing at the end
    // of input or once Ctrl-C was pressed (before or during the wait).
    std::optional<std::string> ReadLine() const;

private:
    // File descriptors, or Windows handles; the same descriptor on POSIX.
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t input_ = kNone;
    std::intptr_t output_ = kNone;
};

}  // namespace zipspan
