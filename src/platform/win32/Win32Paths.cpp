// Windows paths: '\' and ':' end a directory part; a drive is either a
// letter with its colon (A:) or the \\server\share part of a UNC path.
#include <string>

#include "platform/win32/Win32Platform.h"

namespace qzs::win32 {

bool Win32Platform::IsPathDelimiter(char c) const { return c == '\\' || c == ':'; }

char Win32Platform::PathSeparator() const { return '\\'; }

std::string Win32Platform::DrivePartOf(const std::string& path) const {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // \\server\share: up to (not including) the backslash after the share.
        const std::size_t serverEnd = path.find('\\', 2);
        if (serverEnd == std::string::npos) return path;
        if (serverEnd + 1 == path.size()) return path.substr(0, serverEnd);  // \\server\ alone
        const std::size_t shareEnd = path.find('\\', serverEnd + 1);
        return shareEnd == std::string::npos ? path : path.substr(0, shareEnd);
    }
    return std::string();
}

std::string Win32Platform::DriveRootOf(const std::string& path) const {
    return DrivePartOf(path) + '\\';
}

}  // namespace qzs::win32
