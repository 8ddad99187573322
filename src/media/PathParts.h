// File-name parts of a path, by the platform's delimiters ('\' and ':' on
// Windows, '/' on POSIX).
#pragma once

#include <string>

#include "platform/Platform.h"

namespace qzs {

// What follows the last delimiter.
std::string ExtractFileName(const Platform& platform, const std::string& path);
// The file name's part from its last dot on, dot included; empty without a dot.
// A dot in a directory name does not count.
std::string ExtractFileExt(const Platform& platform, const std::string& path);
// The path with its extension replaced by extension (added when it has none).
std::string ChangeFileExt(const Platform& platform, const std::string& path,
                          const std::string& extension);

}  // namespace qzs
