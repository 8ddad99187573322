// zipspan unspan: the set is found and checked first (from any of its
// volumes: its naming, its last volume, volumes missing, room for the joined
// archive), then the library joins it; a join that fails on the set's bytes
// is followed by a search for the volume that does not fit the set.
#include <optional>
#include <string>

#include "ArchiveFacts.h"
#include "Commands.h"
#include "FileQueries.h"
#include "LibraryMessages.h"
#include "QuirnZipSpan.h"
#include "Session.h"
#include "SetSurvey.h"
#include "VolumeNames.h"
#include "VolumeWatch.h"

namespace zipspan {
namespace {

// A disk with less room than this left after a failed write is full.
constexpr std::int64_t kFullDisk = 1024 * 1024;

// Bytes of the joined archive: all the set's bytes but the span marker and
// what follows the archive's end on the last volume.
std::optional<std::int64_t> JoinedSize(const SetOnDisk& set) {
    if (set.sizes.size() != static_cast<std::size_t>(set.count)) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    for (const std::int64_t size : set.sizes) {
        if (size < 0) {
            return std::nullopt;
        }
        total += size;
    }
    const std::int64_t after = set.lastFacts.BytesAfterArchive();
    return total - static_cast<std::int64_t>(qzs::kSpanMarkerSize) - (after > 0 ? after : 0);
}

std::string NoRoom(const std::string& target, std::int64_t free, std::int64_t needed) {
    return "the disk that holds " + target + " has " + HumanBytes(free) + " free, but the joined archive takes " +
           HumanBytes(needed) + " (" + Counted(needed, "byte", "bytes") + "). Make room, or join to another disk.";
}

// Lets the library report a file that it cannot open in its own words.
void LetLibraryExamine(const std::string& path) {
    Session session(OverwriteRule::Never, false);
    IsLast(path.c_str());
}

}  // namespace

int RunUnSpan(const UnSpanOptions& options) {
    const SetLookup lookup = LookUpSet(options.lastVolume);
    if (!lookup.problem.empty()) {
        Say(lookup.problem);
        const ArchiveFacts facts = ExamineFile(options.lastVolume);
        if (!facts.readable && !facts.directory) {
            LetLibraryExamine(options.lastVolume);
        }
        return kExitFailed;
    }
    const std::optional<SetOnDisk>& set = lookup.set;
    const std::string lastVolume = set ? set->Last() : options.lastVolume;
    if (!lookup.note.empty() && !options.common.quiet) {
        Say(lookup.note);
    }
    // Left to the library (disks, a set zipspan does not look over
    // itself): what the name tells.
    const std::optional<NumberedVolume> numbered = set ? std::nullopt : ParseVolumeFileName(lastVolume);

    std::string target = options.target;
    if (IsDirectory(target) || (!target.empty() && IsPathSeparator(target.back()))) {
        // Into a directory: the archive is named after the set, as
        // backup.zip for backup003.zip.
        if (!IsDirectory(target)) {
            const std::string missing = MissingDirectory(target);
            Say(missing.empty() ? "the directory " + target + " does not exist" : missing);
            return kExitFailed;
        }
        if (!IsPathSeparator(target.back())) {
            target += NativeSeparator();
        }
        target += FileNameOf(set ? set->target : numbered ? numbered->target : lastVolume);
    } else if (const std::string missing = MissingDirectory(target); !missing.empty()) {
        Say(missing);
        return kExitFailed;
    }
    // The joined archive always gets the .zip extension. Passing that name
    // on keeps the library from also removing a file that merely has the
    // name given (joined for joined.zip).
    std::string named = WithZipExtension(target);
    if (named != target && !options.common.quiet) {
        Say("writing " + named + " (a joined archive always ends in .zip)");
    }
    target = named;

    // Nothing by the target's name is no volume: one look instead of one
    // for each of these.
    if (Exists(target) &&
        (SameFile(target, lastVolume) || SameFile(target, options.lastVolume) ||
         (set && IsVolumeOf(target, set->target, set->count, set->naming)) ||
         (numbered && IsVolumeOf(target, numbered->target, numbered->number, Naming::Numbered)))) {
        Say(target + " is a volume of the set being joined; choose another target");
        return kExitUsage;
    }

    std::optional<std::int64_t> joinedSize;
    if (set) {
        joinedSize = JoinedSize(*set);
        const std::optional<std::int64_t> free = FreeSpaceBeside(target);
        if (joinedSize && free && *free < *joinedSize) {
            Say(NoRoom(target, *free, *joinedSize) + " Nothing was written.");
            return kExitFailed;
        }
    }

    Session session(options.common.overwrite, !options.common.quiet);
    Questions& questions = session.questions();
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

    std::optional<VolumeWatch> watch;
    if (set) {
        watch.emplace(set->target, set->naming, set->count);
        session.bar().SetVolumeCount(set->count);
    } else if (numbered) {
        watch.emplace(numbered->target);
        session.bar().SetVolumeCount(numbered->number);
    }
    if (watch) {
        session.bar().SetVolumeSource([&watch] { return watch->OpenVolume(); });
    }

    // What the reports tell at the moment they come, while the library still
    // has its files open: the volume it was reading, and the room left.
    std::optional<int> stoppedIn;
    bool readingFailed = false;
    std::optional<std::int64_t> fullWith;
    bool existingKept = false;
    session.host().SetReportHandler([&](int code, const std::string&) {
        if (code == library::kExistingFileKept) {
            existingKept = true;
            return ReportAction::Hold;
        }
        if (code == library::kIncorrectDataAtEnd) {
            const ArchiveFacts facts = ExamineFile(lastVolume);
            const std::int64_t after = facts.end ? facts.BytesAfterArchive() : 0;
            if (after > 0) {
                session.host().Note(lastVolume + " ends with " + Counted(after, "byte", "bytes") +
                                    " after the set's end; they are not part of the archive and were left out " +
                                    "of the joined one (library message 264).");
                return ReportAction::Drop;
            }
            return ReportAction::Print;
        }
        if (code == library::kUserCanceled) {
            return ReportAction::Print;
        }
        if (joinedSize) {
            // The join writes under a temporary name beside the target, so
            // the target's own size says nothing of what was written: a disk
            // all but full now, with less room than the whole archive needs,
            // is the one that stopped it.
            const std::optional<std::int64_t> free = FreeSpaceBeside(target);
            if (free && *free < kFullDisk && *free < *joinedSize) {
                fullWith = *free;
            }
        }
        if (library::IsReadingFailure(code)) {
            readingFailed = true;
            if (watch) {
                stoppedIn = watch->OpenVolume();
            }
        }
        return ReportAction::Hold;
    });

    const std::int32_t naming =
        set && set->naming == Naming::Split ? QZS_NAMING_SPLIT : QZS_NAMING_NUMBERED;
    SetProperty(QZS_PROPERTY_VOLUME_NAMING, &naming);
    const unsigned char verify = options.verify ? 1 : 0;
    SetProperty(QZS_PROPERTY_VERIFY_JOIN, &verify);
    const std::int32_t result = UnSpan(lastVolume.c_str(), target.c_str());
    if (result == QZS_RESULT_OK) {
        const std::optional<std::int64_t> joined = RegularFileSize(target);
        Tell(options.common.quiet, "joined " + (set ? Counted(set->count, "volume", "volumes") + " of " : std::string()) +
                                       lastVolume + " into " + target +
                                       (joined ? ": " + Counted(*joined, "byte", "bytes") : std::string()));
        return kExitSuccess;
    }
    if (existingKept) {
        // The library's report names the file and gives the trash's reason.
        session.host().PrintHeld();
        Say(Printable(target) + " was kept as it was, as it cannot go to the trash here. To replace it, " +
            "move it away or delete it yourself and join again; or join to another name.");
        return ExitStatusOf(result);
    }
    if (fullWith) {
        Say("the disk that holds " + target + " is full (" + HumanBytes(*fullWith) +
            " free): the join stopped and its partial archive was removed. The joined archive takes " +
            HumanBytes(*joinedSize) + "; make room, or join to another disk.");
    } else if (readingFailed && set) {
        if (const std::optional<std::string> damaged = FindDamagedVolume(*set)) {
            Say("the join stopped: " + *damaged);
        } else if (stoppedIn) {
            Say("the join stopped in " + set->Volume(*stoppedIn) + " (volume " + std::to_string(*stoppedIn) + " of " +
                std::to_string(set->count) + "): it is damaged, cut short, or a volume of another set.");
        }
    } else if (readingFailed && stoppedIn && numbered) {
        Say("the join stopped in " + VolumeFileName(numbered->target, *stoppedIn) + ".");
    }
    session.host().PrintHeld();
    return ExitStatusOf(result);
}

}  // namespace zipspan
