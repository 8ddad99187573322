/*
 * Measures terminals, reads a steady clock and talks to the user over /dev/tty, opened once and
 * stored as both input and output. Write sends text until it is done or fails; ReadLine tests the
 * interrupt flag before each wait in ppoll and gathers bytes up to a newline. Both return at once
 * when the open failed.
 */
#include "Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "Interrupt.h"

namespace zipspan {

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

int TerminalColumns(int fd) {
    winsize size{};
    // A terminal whose size was never set can report 0 columns, which counts as unknown too.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

std::int64_t CoarseMilliseconds() {
    // The coarse clock is read without asking the hardware; kernels that
    // lack it get the precise one.
    static const clockid_t clock = [] {
        timespec probe{};
        return clock_gettime(CLOCK_MONOTONIC_COARSE, &probe) == 0 ? CLOCK_MONOTONIC_COARSE
                                                                  : CLOCK_MONOTONIC;
    }();
    timespec now{};
    clock_gettime(clock, &now);
    // Rounded down to whole milliseconds: 2 s and 345678901 ns give 2345.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Tty::Tty() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        input_ = fd;
        output_ = fd;
    }
}

Tty::~Tty() {
    // Both members hold the same descriptor, so one close is enough; a second could hit a number
    // already reused.
    if (input_ != kNone) {
        close(static_cast<int>(input_));
    }
}

void Tty::Write(const std::string& text) const {
    const int fd = static_cast<int>(output_);
    std::size_t done = 0;
    while (output_ != kNone && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        // write may take only part of the text; the next round goes on from here.
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> Tty::ReadLine() const {
    if (input_ == kNone) {
        return std::nullopt;
    }
    const int fd = static_cast<int>(input_);
    // Ctrl-C must end the wait even when it comes just before the wait
    // begins: the interrupt signals stay blocked while the flag is tested
    // and are let in only inside ppoll, atomically.
    sigset_t interrupts;
    sigset_t previous;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    std::string line;
    for (;;) {
        sigprocmask(SIG_BLOCK, &interrupts, &previous);
        if (InterruptRequested()) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            return std::nullopt;
        }
        pollfd wanted{fd, POLLIN, 0};
        int ready = ppoll(&wanted, 1, nullptr, &previous);
        // The caller's mask is back before the result is tested, so every way out of the loop
        // leaves it as it was.
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;  // the flag test above decides
            }
            return std::nullopt;
        }
        char c = 0;
        ssize_t n = read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            // Input that ends without a newline still yields the text gathered so far; an empty
            // line yields nothing.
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
