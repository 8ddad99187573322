// The controlling terminal: where questions are asked and answered, and how
// wide the progress bar may be.
#pragma once

#include <optional>
#include <string>

namespace zipspan {

bool IsTerminal(int fd);
// Columns of the terminal on fd; 80 when it cannot be told.
int TerminalColumns(int fd);

// /dev/tty, opened once. Absent when the program has no controlling terminal
// (run from cron, a service, or a pipeline detached from any terminal).
class Tty {
public:
    Tty();
    ~Tty();
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    bool Available() const { return fd_ >= 0; }
    void Write(const std::string& text) const;
    // One line typed by the user, without its line end; nothing at the end
    // of input or once Ctrl-C was pressed (before or during the wait).
    std::optional<std::string> ReadLine() const;

private:
    int fd_ = -1;
};

}  // namespace zipspan
