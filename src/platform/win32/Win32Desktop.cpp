// What the library needs from the desktop: message boxes, the message pump,
// the cursor, the shell's delete (to the recycle bin) and the string table.
#include <string>
#include <vector>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace qzs::win32 {

namespace {
constexpr int kStringBufferSize = 1024;
constexpr FILEOP_FLAGS kDeleteQuietly = FOF_SILENT | FOF_NOCONFIRMATION;  // 0x14
}  // namespace

std::int32_t Win32Platform::MessageBox(const std::string& text, const std::string& caption,
                                       std::uint32_t style) {
    // Windows answers 0 when the box cannot appear; Wine without a display
    // answers -1. Both mean the same to the library: no answer.
    const int answer = ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
    return answer > 0 ? answer : 0;
}

void Win32Platform::ProcessMessages() {
    MSG message{};
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The host's own loop must still see its quit request: put it
            // back and stop pumping.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

void Win32Platform::SetCursor(Cursor cursor) {
    const LPCSTR shape = cursor == Cursor::HourGlass ? MAKEINTRESOURCEA(32514)   // IDC_WAIT
                                                     : MAKEINTRESOURCEA(32512);  // IDC_ARROW
    ::SetCursor(::LoadCursorA(nullptr, shape));
}

std::int32_t Win32Platform::ShellDelete(const std::string& path, bool toRecycleBin) {
    // The shell reads its source as a list of patterns: a name with '*' or
    // '?' would delete every file it matches, so such names are refused.
    if (path.empty() || path.find_first_of("*?") != std::string::npos) {
        lastError_ = ERROR_INVALID_NAME;
        shellDeleteResult_ = static_cast<std::int32_t>(ERROR_INVALID_NAME);
        return shellDeleteResult_;
    }
    // The shell wants full paths (the recycle bin needs them).
    std::string full(MAX_PATH, '\0');
    DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                      nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                    nullptr);
    }
    if (length == 0 || length >= full.size()) {
        NoteFailure();
        shellDeleteResult_ = static_cast<std::int32_t>(lastError_ != 0 ? lastError_ : ERROR_INVALID_NAME);
        return shellDeleteResult_;
    }
    // One name followed by the empty name that ends the shell's list.
    std::vector<char> source(full.begin(), full.begin() + length);
    source.push_back('\0');
    source.push_back('\0');

    SHFILEOPSTRUCTA operation{};
    operation.hwnd = ::GetActiveWindow();
    operation.wFunc = FO_DELETE;
    operation.pFrom = source.data();
    operation.pTo = nullptr;
    operation.fFlags = static_cast<FILEOP_FLAGS>(kDeleteQuietly | (toRecycleBin ? FOF_ALLOWUNDO : 0));
    const int result = ::SHFileOperationA(&operation);
    if (result == 0 && operation.fAnyOperationsAborted) {
        shellDeleteResult_ = static_cast<std::int32_t>(ERROR_CANCELLED);
        return shellDeleteResult_;
    }
    if (result != 0) shellDeleteResult_ = result;
    return result;
}

std::string Win32Platform::ShellDeleteFailureText() {
    // The shell answers with codes of its own, not all of them system error
    // codes: the number is what can be told.
    if (shellDeleteResult_ == static_cast<std::int32_t>(ERROR_CANCELLED)) return "the operation was cancelled";
    return "the shell answered " + std::to_string(shellDeleteResult_);
}

std::string Win32Platform::LoadString(std::int32_t id) {
    char buffer[kStringBufferSize] = {};
    const int length = ::LoadStringA(static_cast<HINSTANCE>(module_), static_cast<UINT>(id),
                                     buffer, kStringBufferSize);
    if (length <= 0) return std::string();
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace qzs::win32
