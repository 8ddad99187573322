// Directory searches with FindFirstFileA / FindNextFileA / FindClose.
#include <memory>
#include <string>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace qzs::win32 {

namespace {

// The system hands out the first entry together with the search handle; it
// is kept until the first Next.
class Win32Search : public DirectorySearch {
public:
    Win32Search(HANDLE handle, const WIN32_FIND_DATAA& first)
        : handle_(handle), pending_(first), hasPending_(true) {}
    ~Win32Search() override { ::FindClose(handle_); }
    Win32Search(const Win32Search&) = delete;
    Win32Search& operator=(const Win32Search&) = delete;

    bool Next(SearchEntry& entry) override {
        if (hasPending_) {
            hasPending_ = false;
        } else if (!::FindNextFileA(handle_, &pending_)) {
            return false;
        }
        entry.name = pending_.cFileName;
        entry.attributes = pending_.dwFileAttributes;
        return true;
    }

private:
    HANDLE handle_;
    WIN32_FIND_DATAA pending_;
    bool hasPending_;
};

}  // namespace

std::unique_ptr<DirectorySearch> Win32Platform::FindFirst(const std::string& pattern) {
    WIN32_FIND_DATAA first{};
    HANDLE handle = ::FindFirstFileA(pattern.c_str(), &first);
    if (handle == INVALID_HANDLE_VALUE) {
        NoteFailure();
        return nullptr;
    }
    try {
        return std::make_unique<Win32Search>(handle, first);
    } catch (...) {
        ::FindClose(handle);
        throw;
    }
}

}  // namespace qzs::win32
