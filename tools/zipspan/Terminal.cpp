/*
 * Asks the kernel whether a descriptor is a terminal and how wide it is, and keeps one descriptor
 * on /dev/tty for questions and answers. The constructor opens it, Write and ReadLine give up at
 * once when that failed, and the destructor closes it.
 */
#include "Terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace zipspan {

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

int TerminalColumns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

Tty::Tty() {
    // O_CLOEXEC keeps the descriptor from passing to a program started with exec.
    fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

Tty::~Tty() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void Tty::Write(const std::string& text) const {
    std::size_t done = 0;
    while (fd_ >= 0 && done < text.size()) {
        ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> Tty::ReadLine() const {
    if (fd_ < 0) {
        return std::nullopt;
    }
    std::string line;
    for (;;) {
        // Reading byte by byte leaves whatever follows the newline for the next call.
        char c = 0;
        ssize_t n = read(fd_, &c, 1);
        if (n < 0) {
            // EINTR included: the interrupt handler has run, give up the wait.
            return std::nullopt;
        }
        if (n == 0) {
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        }
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        line += c;
    }
}

}  // namespace zipspan
