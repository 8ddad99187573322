// Path syntax of the simulated machine: Windows separators, drive letters
// and \\server\share roots.
#include "platform/sim/SimPlatform.h"

namespace qzs::sim {

// Splits paths by their text alone, without asking whether the drive or share exists. DriveRootOf
// and DrivePartOf both rest on DrivePart.
bool SimPlatform::IsPathDelimiter(char c) const {
    if (onCall) onCall("IsPathDelimiter");
    return c == '\\' || c == ':';
}

char SimPlatform::PathSeparator() const {
    if (onCall) onCall("PathSeparator");
    return '\\';
}

namespace {
// A:\x.zip gives A: and \\server\share\x.zip gives \\server\share, without a closing separator. A
// share path that ends early is returned whole, as substr takes npos for the end. A path without
// either gives an empty string, so its root is a single backslash.
std::string DrivePart(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        std::size_t serverEnd = path.find('\\', 2);
        if (serverEnd == std::string::npos) return path;
        std::size_t shareEnd = path.find('\\', serverEnd + 1);
        return path.substr(0, shareEnd);
    }
    return "";
}
}  // namespace

std::string SimPlatform::DriveRootOf(const std::string& path) const {
    if (onCall) onCall("DriveRootOf");
    std::string part = DrivePart(path);
    return part + "\\";
}

std::string SimPlatform::DrivePartOf(const std::string& path) const {
    if (onCall) onCall("DrivePartOf");
    return DrivePart(path);
}

}  // namespace qzs::sim
