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

bool DirectoryExists(Platform& platform, const std::string& path) {
    FileFacts facts;
    return platform.FindFile(path, facts) && (facts.attributes & kAttrDirectory) != 0;
}
}  // namespace

OutputPlan PlanOutput(TSpanning& spanning, std::string target) {
    Platform& platform = spanning.platform();
    OutputPlan plan;
    plan.target = target;
    const std::string name = ExtractFileName(platform, target);
    if (name.empty()) {
        // A new name in the directory; the join writes into the file the
        // system made for it, which takes the name with .zip at the end.
        if (!platform.GetTempFileName(target, "zip", plan.joinName)) spanning.Raise(msg::kCreateTempFile);
        plan.finalName = ChangeFileExt(platform, plan.joinName, ".zip");
    } else {
        plan.finalName = ChangeFileExt(platform, target, ".zip");
        const std::string directory = plan.finalName.substr(0, plan.finalName.size() - ExtractFileName(platform, plan.finalName).size());
        if (DirectoryExists(platform, plan.finalName) ||
            !platform.GetTempFileName(directory.empty() ? "." : directory, "zip", plan.joinName)) {
            spanning.Raise(msg::kCreateOutputFailed);
        }
    }
    return plan;
}

void PutInPlace(TSpanning& spanning, const OutputPlan& plan, bool& keep) {
    Platform& platform = spanning.platform();
    // The file at the final name first (a second time, should its facts not
    // be had the first): while it will not go, nothing else is touched, and
    // the joined archive is given up. Once it has gone, the archive is kept
    // whatever happens next.
    for (int attempt = 0; attempt < 2 && FileExists(platform, plan.finalName); ++attempt) {
        if (spanning.RemoveExistingFile(plan.finalName, spanning.UseRecycleBin) == 0) keep = true;
    }
    if (!keep && FileExists(platform, plan.finalName)) {
        std::string why = platform.ShellDeleteFailureText();
        if (why.empty()) why = "no reason was given";
        spanning.Raise(msg::kExistingFileKept, std::vector<std::string>{plan.finalName, why});
    }
    // A file of the name given, when the archive is named otherwise
    // (joined for joined.zip): the user named it, so it goes as well.
    if (plan.target != plan.finalName && plan.target != plan.joinName &&
        spanning.RemoveExistingFile(plan.target, spanning.UseRecycleBin) == 0) {
        keep = true;
    }
    // Never over a file: one that came meanwhile stays too.
    if (!platform.RenameFile(plan.joinName, plan.finalName, false)) {
        keep = true;
        spanning.Raise(msg::kJoinedLeftAside, std::vector<std::string>{plan.finalName, plan.joinName});
    }
}

}  // namespace unspan

}  // namespace qzs
