// The one place where the Win32 backend includes <windows.h>.
//
// <windows.h> maps names such as MessageBox, DeleteFile or LoadString to
// their A/W forms with macros, and those names are also members of the
// Platform interface. The macros are removed right after the include, and
// the backend always calls the explicit ANSI (...A) functions.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#undef CreateFile
#undef DeleteFile
#undef FindFirstFile
#undef FindNextFile
#undef GetDiskFreeSpace
#undef GetDiskFreeSpaceEx
#undef GetDriveType
#undef GetTempFileName
#undef GetVolumeInformation
#undef LoadString
#undef MessageBox
#undef RemoveDirectory
#undef SetFileAttributes
#undef SetVolumeLabel
