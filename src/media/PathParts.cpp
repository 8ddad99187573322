#include "media/PathParts.h"

namespace qzs {

namespace {
// Index where the file name begins.
std::size_t FileNameStart(const Platform& platform, const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (platform.IsPathDelimiter(path[i - 1])) return i;
    }
    return 0;
}

// Index of the extension's dot, or path.size() when the file name has none.
std::size_t ExtensionStart(const Platform& platform, const std::string& path) {
    const std::size_t nameStart = FileNameStart(platform, path);
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && dot >= nameStart ? dot : path.size();
}
}  // namespace

std::string ExtractFileName(const Platform& platform, const std::string& path) {
    return path.substr(FileNameStart(platform, path));
}

std::string ExtractFileExt(const Platform& platform, const std::string& path) {
    return path.substr(ExtensionStart(platform, path));
}

std::string ChangeFileExt(const Platform& platform, const std::string& path,
                          const std::string& extension) {
    return path.substr(0, ExtensionStart(platform, path)) + extension;
}

}  // namespace qzs
