// Construction and the error code kept across calls.
#include "platform/win32/Win32Platform.h"

#include "platform/win32/WindowsApi.h"

namespace qzs::win32 {

Win32Platform::Win32Platform(void* module) : module_(module) {}

Win32Platform::~Win32Platform() = default;

void Win32Platform::NoteFailure() { lastError_ = ::GetLastError(); }

std::uint32_t Win32Platform::GetLastError() { return lastError_; }

}  // namespace qzs::win32
