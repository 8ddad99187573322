// The user interface of a library without windows: questions go to the
// controlling terminal; there is no cursor and no message queue.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "boundary/BuiltInMessages.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/posix/TerminalBox.h"

namespace qzs::posix {

namespace {

struct Button {
    const char* name;
    std::int32_t answer;  // IDOK, IDCANCEL, ...
};

constexpr Button kOk{"OK", 1};
constexpr Button kCancel{"Cancel", 2};
constexpr Button kAbort{"Abort", 3};
constexpr Button kRetry{"Retry", 4};
constexpr Button kIgnore{"Ignore", 5};
constexpr Button kYes{"Yes", 6};
constexpr Button kNo{"No", 7};

// The buttons of the MB_* button sets (the low four bits of the style).
std::vector<Button> ButtonsOf(std::uint32_t style) {
    switch (style & 0xFu) {
        case 1: return {kOk, kCancel};
        case 2: return {kAbort, kRetry, kIgnore};
        case 3: return {kYes, kNo, kCancel};
        case 4: return {kYes, kNo};
        case 5: return {kRetry, kCancel};
        default: return {kOk};
    }
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// One line without its end; false when the input ends (or fails) before
// anything was typed.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
        char c;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return !line.empty();
        if (c == '\n') return true;
        line += c;
    }
}

std::string Normalized(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

std::string Lower(const char* text) { return Normalized(text); }

}  // namespace

std::int32_t AskOnTerminal(int input, int output, const std::string& text,
                           const std::string& caption, std::uint32_t style) {
    const std::vector<Button> buttons = ButtonsOf(style);
    // MB_DEFBUTTON2 (0x100) and MB_DEFBUTTON3 (0x200) move the default.
    std::size_t chosen = (style >> 8) & 0xFu;
    if (chosen >= buttons.size()) chosen = 0;

    std::string choices;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) choices += ", ";
        choices += std::string("[") + buttons[i].name[0] + "]" + (buttons[i].name + 1);
    }
    const std::string question =
        choices + " (Enter = " + buttons[chosen].name + "): ";

    std::string box = "\n";
    if (!caption.empty()) box += caption + "\n";
    box += text + "\n";
    if (!WriteAll(output, box)) return 0;
    for (;;) {
        if (!WriteAll(output, question)) return 0;
        std::string line;
        if (!ReadLine(input, line)) {
            WriteAll(output, "\n");
            return 0;
        }
        const std::string answer = Normalized(line);
        if (answer.empty()) return buttons[chosen].answer;
        for (const Button& button : buttons) {
            const std::string name = Lower(button.name);
            if (answer == name || answer == name.substr(0, 1)) return button.answer;
        }
    }
}

std::int32_t PosixPlatform::MessageBox(const std::string& text, const std::string& caption,
                                       std::uint32_t style) {
    // Without a controlling terminal the open fails at once (ENXIO): the box
    // cannot appear, and the caller gets 0 as from a box that failed.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        Fail();
        return 0;
    }
    const std::int32_t answer = AskOnTerminal(tty, tty, text, caption, style);
    ::close(tty);
    return answer;
}

// No window messages and no mouse cursor on a terminal.
void PosixPlatform::ProcessMessages() {}

void PosixPlatform::SetCursor(Cursor) {}

std::string PosixPlatform::LoadString(std::int32_t id) { return BuiltInMessageText(id); }

}  // namespace qzs::posix
