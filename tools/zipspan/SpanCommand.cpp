// zipspan span: what can be known before the library writes anything is
// checked first (the target's directory, what the source is, whether the
// volume size can work, which files the set would overwrite or leave behind),
// then the library spans, and one line says what was written.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveFacts.h"
#include "Commands.h"
#include "FileQueries.h"
#include "LibraryMessages.h"
#include "QuirnZipSpan.h"
#include "Session.h"
#include "SetSurvey.h"
#include "SpanPlan.h"
#include "VolumeNames.h"
#include "VolumeWatch.h"

namespace zipspan {
namespace {

// The library's default of --min-free-space.
constexpr std::int64_t kDefaultMinFreeSpace = 65535;
// A set in the split naming is bounded only by the volume numbers, which
// Zip64 records carry in 32 bits.
constexpr std::int64_t kSplitVolumeLimit = std::int64_t{1} << 32;
// Volume files take whole blocks of the disk: this much per volume, and a
// megabyte besides, is kept in hand when the free space is judged ample.
constexpr std::int64_t kSlackPerVolume = 64 * 1024;
constexpr std::int64_t kSlack = 1024 * 1024;

std::int64_t VolumeLimit(Naming naming) {
    return naming == Naming::Numbered ? kNumberedVolumeLimit : kSplitVolumeLimit;
}

// A count of volumes as the name functions take it; no set on a disk has
// more volume files than this.
int AsCount(std::int64_t n) { return static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max())); }

std::string Bytes(std::int64_t n) {
    const std::string exact = Counted(n, "byte", "bytes");
    return n >= 1024 ? exact + " (" + HumanBytes(n) + ")" : exact;
}

std::string LimitWords(const std::string& target, Naming naming) {
    if (naming == Naming::Split) {
        return "the " + std::to_string(kSplitVolumeLimit) + " volumes that a set can number";
    }
    return "the " + std::to_string(kNumberedVolumeLimit) + " that numbered volume names allow (the " +
           std::to_string(kNumberedVolumeLimit) + "th is " + FileNameOf(VolumeFileName(target, kNumberedVolumeLimit)) +
           ", and the next would take the first one's name)";
}

// The room of the volumes as the library will measure it, when the free
// space leaves no doubt: each volume then gets --max-volume-size (all the
// set when there is none), and the first that less the first-disk reserve.
std::optional<VolumeRoom> ExpectedRoom(const SpanOptions& options, const std::string& target,
                                       SpanPlanner& planner) {
    const std::optional<std::int64_t> free = FreeSpaceBeside(target);
    if (!free) {
        return std::nullopt;
    }
    const std::int64_t reserve = options.firstDiskReserve.value_or(0);
    const std::int64_t minFree = options.minFreeSpace.value_or(kDefaultMinFreeSpace);
    if (*free - reserve < minFree) {
        return std::nullopt;  // the library asks for room first
    }
    const std::int64_t size = options.maxVolumeSize.value_or(0);
    const std::int64_t total = planner.StreamBytes();
    if (size <= 0) {
        // Without a size the first volume takes the whole set when it can.
        if (*free - reserve < total + kSlack) {
            return std::nullopt;
        }
        return VolumeRoom{*free - reserve, *free - reserve};
    }
    const VolumeCount bounds = planner.Bounds({size, size});
    if (bounds.high > total || *free - total - kSlack - bounds.high * kSlackPerVolume < size) {
        return std::nullopt;  // the last volumes might find less room than the size
    }
    return VolumeRoom{std::min(size, *free - reserve), size};
}

// Words for a volume size that cannot hold the archive's largest record, or
// that needs more volumes than names; empty when the size can work.
std::string CheckVolumeSize(const SpanOptions& options, const std::string& target, Naming naming,
                            SpanPlanner& planner) {
    if (!options.maxVolumeSize || *options.maxVolumeSize <= 0) {
        return std::string();
    }
    const std::int64_t size = *options.maxVolumeSize;
    const std::int64_t limit = VolumeLimit(naming);
    const std::string given = "--max-volume-size " + std::to_string(size);
    if (size < planner.LargestRecordBound()) {
        const std::optional<WholeRecord> largest = planner.LargestRecord();
        if (largest && largest->size > size) {
            std::string says = given + " is too small for " + options.source + ": " + largest->what +
                               " must lie whole on one volume and takes " + Bytes(largest->size) +
                               ". The smallest volume size that works is " + Bytes(largest->size);
            const std::optional<std::int64_t> withinLimit = planner.SmallestSizeWithin(limit);
            if (withinLimit && *withinLimit > largest->size) {
                says += "; to keep the set within " + LimitWords(target, naming) + ", it takes at least " +
                        Bytes(*withinLimit);
            }
            return says + ". Nothing was written.";
        }
    }
    if (planner.Bounds({size, size}).high > limit) {
        const std::optional<std::int64_t> count = planner.ExactCount({size, size});
        if (count && *count > limit) {
            std::string says = "with " + given + ", " + options.source + " would take " +
                               std::to_string(*count) + " volumes, more than " + LimitWords(target, naming) + ".";
            if (const std::optional<std::int64_t> within = planner.SmallestSizeWithin(limit)) {
                says += " The smallest size that keeps the set within " + std::to_string(limit) +
                        " volumes is " + Bytes(*within) + ".";
            }
            return says + " Nothing was written.";
        }
    }
    return std::string();
}

// The numbers from..to whose volume names (not the split naming's last)
// are taken by files.
std::vector<int> Existing(const std::string& target, Naming naming, int from, int to) {
    // The directory is listed once, and only the numbers that names in it
    // carry are looked at, each by the name its volume gets: a set of many
    // volumes is not asked about name by name.
    std::vector<std::string> names;
    std::vector<bool> candidate(static_cast<std::size_t>(std::max(to, 0)) + 1, !NamesBeside(target, names));
    for (const std::string& name : names) {
        const std::optional<NumberedVolume> numbered =
            naming == Naming::Split ? ParseSplitVolumeName(name) : ParseVolumeFileName(name);
        if (numbered && numbered->number >= from && numbered->number <= to) {
            candidate[static_cast<std::size_t>(numbered->number)] = true;
        }
    }
    std::vector<int> found;
    for (int n = from; n <= to; ++n) {
        if (candidate[static_cast<std::size_t>(n)] && RegularFileSize(VolumeFileName(target, n, naming, 0))) {
            found.push_back(n);
        }
    }
    return found;
}

// The names after the set's last volume that files take, in an unbroken
// run: what an earlier, longer set leaves. In the split naming the last
// volume is written under its number too, and then takes its final name.
std::vector<int> LeftBehind(const std::string& target, Naming naming, int last) {
    std::vector<int> stale;
    for (int n = last + 1; n < VolumeLimit(naming) && Exists(VolumeFileName(target, n, naming, 0)); ++n) {
        stale.push_back(n);
    }
    return stale;
}

// The names of these volumes, in runs, and a further file name after them;
// the directory is said once, before the first.
std::string Names(const std::string& target, Naming naming, const std::vector<int>& numbers,
                  const std::string& also = std::string()) {
    SetOnDisk set;
    set.target = target;
    set.naming = naming;
    std::vector<std::string> runs = VolumeRuns(set, numbers);
    if (!also.empty()) {
        runs.push_back(FileNameOf(also));
    }
    return SplitPath(target).directory + ListOf(runs);
}

// After a span: the volumes of the new set, from 1 to the one that ends it.
std::optional<int> WrittenCount(const std::string& target, Naming naming, const VolumeCount& expected) {
    if (expected.low > 0 && expected.Exact()) {
        return AsCount(expected.low);
    }
    if (naming == Naming::Split) {
        const ArchiveFacts last = ExamineFile(VolumeFileName(target, 1, naming, 1));
        return last.end ? std::optional<int>(AsCount(last.VolumeCount())) : std::nullopt;
    }
    // The first volume from below that ends a set of its own number: one of
    // an earlier, longer set may follow it.
    const std::int64_t to = expected.low > 0 ? std::min<std::int64_t>(expected.high, kNumberedVolumeLimit)
                                             : kNumberedVolumeLimit;
    for (std::int64_t n = std::max<std::int64_t>(expected.low, 1); n <= to; ++n) {
        const std::string name = VolumeFileName(target, static_cast<int>(n));
        if (!Exists(name)) {
            break;
        }
        const ArchiveFacts facts = ExamineFile(name);
        if (facts.EndsSet() && facts.VolumeCount() == n) {
            return static_cast<int>(n);
        }
    }
    return std::nullopt;
}

std::string SizesOf(const std::vector<std::int64_t>& sizes) {
    const std::size_t n = sizes.size();
    if (n == 1) {
        return Counted(sizes[0], "byte", "bytes");
    }
    if (std::all_of(sizes.begin(), sizes.end(), [&](std::int64_t s) { return s == sizes[0]; })) {
        return Counted(sizes[0], "byte", "bytes") + " each";
    }
    if (std::all_of(sizes.begin(), sizes.end() - 1, [&](std::int64_t s) { return s == sizes[0]; })) {
        return Counted(sizes[0], "byte", "bytes") + " each but the last, " + Counted(sizes.back(), "byte", "bytes");
    }
    std::int64_t total = 0;
    for (std::int64_t s : sizes) {
        total += s;
    }
    const auto [least, most] = std::minmax_element(sizes.begin(), sizes.end());
    return std::to_string(*least) + " to " + Counted(*most, "byte", "bytes") + ", " +
           Counted(total, "byte", "bytes") + " in all";
}

std::string WrittenSummary(const std::string& target, Naming naming, int count) {
    std::vector<std::int64_t> sizes;
    for (int n = 1; n <= count; ++n) {
        sizes.push_back(RegularFileSize(VolumeFileName(target, n, naming, count)).value_or(0));
    }
    // The directory once, with the first name.
    const std::string first = VolumeFileName(target, 1, naming, count);
    const std::string last = FileNameOf(VolumeFileName(target, count, naming, count));
    std::string names = count == 1 ? first : first + (count == 2 ? " and " : " to ") + last;
    if (naming == Naming::Split && count > 2) {
        const std::string before = FileNameOf(VolumeFileName(target, count - 1, naming, count));
        names = first + (count == 3 ? ", " : " to ") + before + " and " + last;
    }
    return "wrote " + Counted(count, "volume", "volumes") + ", " + names + ": " + SizesOf(sizes);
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
    } else if (const std::string missing = MissingDirectory(target); !missing.empty()) {
        Say(missing);
        return kExitFailed;
    } else if (!target.empty() && IsPathSeparator(target.back())) {
        Say("the directory " + target + " does not exist");
        return kExitFailed;
    }
    // Volumes are ZIP files: a target without an extension gets .zip.
    if (SplitPath(target).extension.empty()) {
        target += ".zip";
    }
    const Naming naming = options.naming;
    const bool numberedFiles = OnNumberedFileDrive(target);
    if (options.eraseDisks && numberedFiles) {
        Say("--erase-disks: " + target + " lies on a drive of numbered volume files (a fixed or network " +
            "drive, as every drive on Linux is), where nothing is erased: the option empties removable " +
            "disks only. Leave it out.");
        return kExitUsage;
    }
    // The volumes take numbered names (or .zNN ones) only, so spanning
    // photos.zip to photos.zip, or into the directory that holds it, leaves
    // the source alone; in the split naming the last volume takes the
    // target's own name.
    if (IsVolumeOf(options.source, target, AsCount(VolumeLimit(naming)), naming)) {
        Say("the volumes of " + target + " would overwrite the source " + options.source +
            "; choose another target name");
        return kExitUsage;
    }

    // What the source is. Where the library fails at once and writes
    // nothing, it is left to say so too, under these words.
    const ArchiveFacts facts = ExamineFile(options.source);
    bool failsAtOnce = true;
    if (!facts.exists) {
        Say(options.source + " does not exist.");
    } else if (facts.directory) {
        Say(options.source + " is a directory, not a ZIP archive.");
    } else if (!facts.readable) {
        Say(options.source + " cannot be read.");
    } else if (const std::optional<std::string> volume = DescribeAsVolume(options.source)) {
        Say(*volume);
        return kExitFailed;
    } else if (!facts.end) {
        Say(options.source + " is not a ZIP archive: nothing in it ends one.");
    } else {
        failsAtOnce = false;
    }

    VolumeCount expected;  // stays 0..0 when not known
    if (!failsAtOnce && numberedFiles) {
        SpanPlanner planner(options.source, facts);
        if (planner.Plannable()) {
            if (const std::string problem = CheckVolumeSize(options, target, naming, planner); !problem.empty()) {
                Say(problem);
                return kExitFailed;
            }
            if (const std::optional<VolumeRoom> room = ExpectedRoom(options, target, planner)) {
                expected = planner.Bounds(*room);
                // Existing files among the names the set may take, or just
                // after them, need the exact count.
                const int reach = AsCount(std::min<std::int64_t>(expected.high + 1, VolumeLimit(naming)));
                if (!expected.Exact() && !Existing(target, naming, AsCount(expected.low), reach).empty()) {
                    if (const std::optional<std::int64_t> exact = planner.ExactCount(*room); exact && *exact > 0) {
                        expected = {*exact, *exact};
                    }
                }
            }
        }
    }

    if (expected.low > 0) {
        const int sure = AsCount(std::min<std::int64_t>(expected.low, VolumeLimit(naming)));
        // Nothing may be overwritten without leave: where no one can be
        // asked, the span is refused before it begins.
        const bool mayAsk = options.common.overwrite == OverwriteRule::Ask && Session::CanAsk();
        if (options.common.overwrite != OverwriteRule::Always && !mayAsk) {
            const std::vector<int> taken = Existing(target, naming, 1, sure);
            const std::string final = VolumeFileName(target, 1, naming, 1);
            const bool finalTaken = naming == Naming::Split && RegularFileSize(final);
            const std::string names = Names(target, naming, taken, finalTaken ? final : std::string());
            const std::size_t files = taken.size() + (finalTaken ? 1 : 0);
            if (files != 0) {
                const std::string exist = files == 1 ? " already exists" : " already exist";
                Say(names + exist +
                    (options.common.overwrite == OverwriteRule::Never
                         ? ", and --no-clobber keeps " + std::string(files == 1 ? "it" : "them")
                         : ", and there is no terminal to ask whether to overwrite " +
                               std::string(files == 1 ? "it" : "them")) +
                    (options.common.overwrite == OverwriteRule::Never ? "." : " (--yes overwrites).") +
                    " Nothing was written.");
                return kExitFailed;
            }
        }
        // Volumes of an earlier, longer set under this target would stay
        // beside the new set and look like a part of it.
        if (expected.Exact()) {  // and known
            const int last = AsCount(expected.low);
            const std::vector<int> stale = LeftBehind(target, naming, last);
            if (!stale.empty()) {
                const bool one = stale.size() == 1;
                Say(Names(target, naming, stale) + " would be left behind: the new set takes " +
                    Counted(last, "volume", "volumes") + ", and " + (one ? "this file, named as a further volume," :
                    "these files, named as further volumes,") + " would look like a part of it. Nothing was " +
                    "written. Move " + (one ? "it" : "them") + " away (likely the rest of an earlier, longer set), " +
                    "or span to another name.");
                return kExitFailed;
            }
        }
    }

    if (options.maxVolumeSize) {
        SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE_64, &*options.maxVolumeSize);
    }
    if (options.firstDiskReserve) {
        SetProperty(QZS_PROPERTY_FIRST_DISK_RESERVE_64, &*options.firstDiskReserve);
    }
    if (options.minFreeSpace) {
        SetProperty(QZS_PROPERTY_MIN_FREE_SPACE_64, &*options.minFreeSpace);
    }
    const unsigned char erase = options.eraseDisks ? 1 : 0;
    SetProperty(QZS_PROPERTY_ERASE_DISKS, &erase);
    const std::int32_t naming32 = naming == Naming::Split ? QZS_NAMING_SPLIT : QZS_NAMING_NUMBERED;
    SetProperty(QZS_PROPERTY_VOLUME_NAMING, &naming32);
    const unsigned char flush = options.noFlush ? 0 : 1;
    SetProperty(QZS_PROPERTY_FLUSH_NUMBERED_VOLUMES, &flush);
    const unsigned char verify = options.verify ? 1 : 0;
    SetProperty(QZS_PROPERTY_VERIFY_VOLUMES, &verify);

    Session session(options.common.overwrite, !options.common.quiet);
    VolumeWatch watch(target, naming);
    session.bar().SetVolumeSource([&watch] { return watch.OpenVolume(); });
    session.host().SetReportHandler([&](int code, const std::string&) {
        if (code == library::kIncorrectDataAtEnd && facts.readable && facts.end) {
            const std::int64_t after = facts.BytesAfterArchive();
            session.host().Note(
                after > 0 ? options.source + " ends with " + Counted(after, "byte", "bytes") +
                                " after its archive; they are not part of the archive and were left out of " +
                                "the set (library message 264)."
                          : options.source + ": the end record announces an archive comment " +
                                Counted(-after, "byte", "bytes") + " longer than the file holds (library message 264).");
            return ReportAction::Drop;
        }
        return ReportAction::Print;
    });

    const std::int32_t result = Span(options.source.c_str(), target.c_str());
    if (result != QZS_RESULT_OK) {
        return ExitStatusOf(result);
    }
    if (!numberedFiles) {
        Tell(options.common.quiet, "wrote the set of " + options.source + " to " + target);
        return kExitSuccess;
    }
    const std::optional<int> count = WrittenCount(target, naming, expected);
    if (!count) {
        Tell(options.common.quiet, "wrote the set of " + options.source + " to the volumes of " + target);
        return kExitSuccess;
    }
    Tell(options.common.quiet, WrittenSummary(target, naming, *count));
    if (expected.low == 0 || !expected.Exact()) {
        // Not known before: say now what stayed behind from an earlier set.
        const std::vector<int> stale = LeftBehind(target, naming, *count);
        if (!stale.empty()) {
            Say("note: " + Names(target, naming, stale) + (stale.size() == 1 ? " is" : " are") +
                " not part of the new set, though named like its volumes (left from an earlier, longer set?); " +
                "move " + (stale.size() == 1 ? "it" : "them") + " away.");
        }
    }
    return kExitSuccess;
}

}  // namespace zipspan
