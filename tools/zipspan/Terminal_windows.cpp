#include "Terminal.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

#include "Interrupt.h"

namespace zipspan {
namespace {

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::intptr_t FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle);
}

}  // namespace

std::int64_t CoarseMilliseconds() {
    return static_cast<std::int64_t>(GetTickCount64());
}

bool IsTerminal(int fd) {
    // _isatty also says yes for NUL and serial ports; only a console has a
    // console mode.
    if (_isatty(fd) == 0) {
        return false;
    }
    HANDLE handle = HandleOf(fd);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) == 0) {
        return false;
    }
    // The progress bar redraws its line with terminal escapes; an output
    // console that cannot interpret them (before Windows 10) shows no bar.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handle, &info) != 0) {
        return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
               SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }
    return true;
}

int TerminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(HandleOf(fd), &info) != 0) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) {
            return columns;
        }
    }
    return 80;
}

Tty::Tty() {
    // The console itself, whatever stdin and stdout were redirected to.
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || GetConsoleMode(in, &mode) == 0) {
        if (in != INVALID_HANDLE_VALUE) {
            CloseHandle(in);
        }
        if (out != INVALID_HANDLE_VALUE) {
            CloseHandle(out);
        }
        return;
    }
    input_ = FromHandle(in);
    output_ = FromHandle(out);
}

Tty::~Tty() {
    if (input_ != kNone) {
        CloseHandle(AsHandle(input_));
        CloseHandle(AsHandle(output_));
    }
}

void Tty::Write(const std::string& text) const {
    std::size_t done = 0;
    while (output_ != kNone && done < text.size()) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 4096));
        if (WriteConsoleA(AsHandle(output_), text.data() + done, piece, &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        done += written;
    }
}

std::optional<std::string> Tty::ReadLine() const {
    if (input_ == kNone) {
        return std::nullopt;
    }
    HANDLE in = AsHandle(input_);
    // The console reads whole lines, echoed and editable.
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    SetConsoleMode(in, mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    std::string line;
    std::optional<std::string> answer;
    for (;;) {
        if (InterruptRequested()) {
            break;
        }
        char buffer[256];
        DWORD got = 0;
        if (ReadConsoleA(in, buffer, sizeof buffer, &got, nullptr) == 0 || got == 0) {
            // Ctrl-C ends the read with nothing read; the console calls the
            // handler on a thread of its own, which sets the flag a moment
            // later. Either way there is no answer.
            break;
        }
        std::string piece(buffer, got);
        if (piece[0] == '\x1a') {
            // Ctrl-Z: the end of input.
            if (!line.empty()) {
                answer = line;
            }
            break;
        }
        std::size_t end = piece.find('\n');
        line += piece.substr(0, end);
        if (end != std::string::npos) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            answer = line;
            break;
        }
    }
    SetConsoleMode(in, mode);
    return answer;
}

}  // namespace zipspan
