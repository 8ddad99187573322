#include "unspan/OutputName.h"

#include "media/PathParts.h"

namespace qzs {

std::int32_t TSpanning::RemoveExistingFile(const std::string& path, bool useRecycleBin) {
    try {
        FileFacts facts;
        // A directory of that name is no existing file here.
        if (!platform().FindFile(path, facts) || (facts.attributes & kAttrDirectory) != 0) {
            return -1;
        }
        return platform().ShellDelete(path, useRecycleBin);
    } catch (...) {
        // Removing the old file is a courtesy; its failure is not the join's.
        return -1;
    }
}

namespace unspan {

namespace {
bool FileExists(Platform& platform, const std::string& path) {
    FileFacts facts;
    return platform.FindFile(path, facts) && (facts.attributes & kAttrDirectory) == 0;
}
}  // namespace

std::string PrepareOutputName(TSpanning& spanning, std::string target) {
    Platform& platform = spanning.platform();
    if (ExtractFileName(platform, target).empty()) {
        std::string temporary;
        if (!platform.GetTempFileName(target, "zip", temporary)) {
            spanning.Raise(msg::kCreateTempFile);
        }
        target = temporary;
        // Only the unique name is wanted; the empty file the system made for
        // it would otherwise stay behind next to the output.
        platform.DeleteFile(target);
    } else {
        spanning.RemoveExistingFile(target, spanning.UseRecycleBin);
    }

    const std::string finalName = ChangeFileExt(platform, target, ".zip");
    // A file at the final name was never named by the user (joined.zip for
    // the target joined, zipXXXX.zip for a temporary name): it is not to be
    // destroyed either, so it goes to the recycle bin as well.
    if (finalName != target) spanning.RemoveExistingFile(finalName, spanning.UseRecycleBin);
    if (FileExists(platform, finalName)) spanning.Raise(msg::kCreateOutputFailed);
    return finalName;
}

}  // namespace unspan

}  // namespace qzs
