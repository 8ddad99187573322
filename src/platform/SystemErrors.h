// Win32 error codes: the language of Platform::GetLastError on every
// backend, so the core and the tests read one set of codes.
#pragma once

#include <cstdint>

namespace qzs {

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
// A disowned ForkGuardPlatform gives this code from GetLastError and also returns it from
// ShellDelete, where any non-zero value means failure.
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
// The answer for a move between drives, which a rename in one step cannot do.
constexpr std::uint32_t kErrorNotSameDevice = 17;
constexpr std::uint32_t kErrorWriteProtect = 19;
constexpr std::uint32_t kErrorNotReady = 21;
constexpr std::uint32_t kErrorWriteFault = 29;
constexpr std::uint32_t kErrorReadFault = 30;
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorNotSupported = 50;
// Kept apart from kErrorAlreadyExists: Platform::RenameFile promises 183, not 80, when the new
// name is taken and may not be replaced, so a test for one does not catch the other.
constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::uint32_t kErrorProcNotFound = 127;
constexpr std::uint32_t kErrorNegativeSeek = 131;
constexpr std::uint32_t kErrorDirNotEmpty = 145;
constexpr std::uint32_t kErrorAlreadyExists = 183;
constexpr std::uint32_t kErrorFilenameTooLong = 206;
constexpr std::uint32_t kErrorFileTooLarge = 223;
constexpr std::uint32_t kErrorDirectory = 267;

}  // namespace qzs
