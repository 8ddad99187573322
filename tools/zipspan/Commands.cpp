#include "Commands.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "FileQueries.h"
#include "Host.h"
#include "Interrupt.h"
#include "ProgressBar.h"
#include "QuirnZipSpan.h"
#include "Terminal.h"
#include "VolumeNames.h"
#include "VolumeWatch.h"

namespace zipspan {
namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "zipspan: %s\n", text.c_str());
}

std::string FileNameOf(const std::string& path) {
    std::size_t slash = path.find_last_of(PathSeparators());
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The highest volume number whose file name can occur in a set made from
// target: the three digits run from 001 to 999 and then 000.
constexpr int kVolumeNames = 1000;

bool IsVolumeOf(const std::string& path, const std::string& target, int count) {
    // Mostly few volume names are taken. Only the numbers that names beside
    // the target carry are looked at, each by the name its volume gets: where
    // case is ignored, or files have short names too, that name may reach a
    // file listed under another spelling of the same number.
    std::vector<std::string> names;
    std::vector<bool> looked(static_cast<std::size_t>(count) + 1, false);
    if (!NamesBeside(target, names)) {
        // A directory that cannot be listed may still be searched by name.
        for (int n = 1; n <= count; ++n) {
            if (SameFile(VolumeFileName(target, n), path)) {
                return true;
            }
        }
        return false;
    }
    for (const std::string& name : names) {
        const std::optional<NumberedVolume> numbered = ParseVolumeFileName(name);
        if (!numbered || numbered->number > count || looked[static_cast<std::size_t>(numbered->number)]) {
            continue;
        }
        looked[static_cast<std::size_t>(numbered->number)] = true;
        if (SameFile(VolumeFileName(target, numbered->number), path)) {
            return true;
        }
    }
    return false;
}

int Finish(std::int32_t result) {
    return result == QZS_RESULT_OK ? kExitSuccess : kExitFailed;
}

}  // namespace

int RunSpan(const SpanOptions& options) {
    std::string target = options.target;
    if (IsDirectory(target)) {
        // Into a directory: the volumes are named after the source.
        if (!IsPathSeparator(target.back())) {
            target += NativeSeparator();
        }
        target += FileNameOf(options.source);
    } else if (!target.empty() && IsPathSeparator(target.back())) {
        Say("the directory " + target + " does not exist");
        return kExitFailed;
    }
    // Only the numbered names are written here (every drive of this system
    // is one of numbered files), so spanning photos.zip to photos.zip, or
    // into the directory that holds it, leaves the source alone.
    if (IsVolumeOf(options.source, target, kVolumeNames)) {
        Say("the volumes of " + target + " would overwrite the source " + options.source +
            "; choose another target name");
        return kExitUsage;
    }

    if (options.maxVolumeSize) {
        SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &*options.maxVolumeSize);
    }
    if (options.firstDiskReserve) {
        SetProperty(QZS_PROPERTY_FIRST_DISK_RESERVE, &*options.firstDiskReserve);
    }
    if (options.minFreeSpace) {
        SetProperty(QZS_PROPERTY_MIN_FREE_SPACE, &*options.minFreeSpace);
    }
    const unsigned char erase = options.eraseDisks ? 1 : 0;
    SetProperty(QZS_PROPERTY_ERASE_DISKS, &erase);

    Tty tty;
    ProgressBar bar(!options.common.quiet && IsTerminal(STDERR_FILENO), STDERR_FILENO);
    VolumeWatch watch(target);
    bar.SetVolumeSource([&watch] { return watch.OpenVolume(); });
    Host* hostPtr = nullptr;
    Questions questions(tty, options.common.overwrite,
                        [&hostPtr](const std::string& text) { hostPtr->Note(text); });
    Host host(bar, questions);
    hostPtr = &host;

    std::int32_t result = Span(options.source.c_str(), target.c_str());
    return Finish(result);
}

int RunUnSpan(const UnSpanOptions& options) {
    std::optional<NumberedVolume> numbered = ParseVolumeFileName(options.lastVolume);
    std::string target = options.target;
    if (IsDirectory(target) || (!target.empty() && IsPathSeparator(target.back()))) {
        // Into a directory: the archive is named after the set, as
        // backup.zip for backup003.zip.
        if (!IsDirectory(target)) {
            Say("the directory " + target + " does not exist");
            return kExitFailed;
        }
        if (!IsPathSeparator(target.back())) {
            target += NativeSeparator();
        }
        target += FileNameOf(numbered ? numbered->target : options.lastVolume);
    }
    // The joined archive always gets the .zip extension. Passing that name
    // on keeps the library from also removing a file that merely has the
    // name given (joined for joined.zip).
    std::string named = WithZipExtension(target);
    if (named != target && !options.common.quiet) {
        Say("writing " + named + " (a joined archive always ends in .zip)");
    }
    target = named;

    if (SameFile(target, options.lastVolume) ||
        (numbered && IsVolumeOf(target, numbered->target, numbered->number))) {
        Say(target + " is a volume of the set being joined; choose another target");
        return kExitUsage;
    }

    Tty tty;
    Host* hostPtr = nullptr;
    Questions questions(tty, options.common.overwrite,
                        [&hostPtr](const std::string& text) { hostPtr->Note(text); });

    if (Exists(target) && !IsDirectory(target)) {
        // The library would replace it without asking (moving it to the
        // trash); the user decides here first.
        const std::string what = Printable(target) + " already exists.";
        switch (options.common.overwrite) {
            case OverwriteRule::Always:
                break;
            case OverwriteRule::Never:
                Say(what + " Not replacing it (--no-clobber).");
                return kExitFailed;
            case OverwriteRule::Ask:
                if (!questions.Interactive()) {
                    Say(what + " Not replacing it: there is no terminal to ask (--yes replaces it).");
                    return kExitFailed;
                }
                if (!questions.Confirm(what + " Replace it?")) {
                    Say("not replaced; nothing done");
                    return kExitFailed;
                }
                break;
        }
    }

    ProgressBar bar(!options.common.quiet && IsTerminal(STDERR_FILENO), STDERR_FILENO);
    std::optional<VolumeWatch> watch;
    if (numbered) {
        watch.emplace(numbered->target);
        bar.SetVolumeCount(numbered->number);
        bar.SetVolumeSource([&watch] { return watch->OpenVolume(); });
    }
    Host host(bar, questions);
    hostPtr = &host;

    std::int32_t result = UnSpan(options.lastVolume.c_str(), target.c_str());
    return Finish(result);
}

int RunIsLast(const std::string& path) {
    Tty tty;
    ProgressBar bar(false, STDERR_FILENO);
    Host* hostPtr = nullptr;
    Questions questions(tty, OverwriteRule::Never,
                        [&hostPtr](const std::string& text) { hostPtr->Note(text); });
    Host host(bar, questions);
    hostPtr = &host;
    return IsLast(path.c_str()) != 0 ? kExitSuccess : kExitFailed;
}

}  // namespace zipspan
