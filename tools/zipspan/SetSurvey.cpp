/*
 * Works out which volumes make up a set, starting from one file's name and end record, and says in
 * words what is wrong with it. LookUpSet sorts the file by what it holds and then by its name, and
 * the helpers for numbered and split names lead to FromLastVolume, where a complete set is put
 * together. A lookup ends with a set, a problem in words, or the decision left to the library.
 * FindDamagedVolume takes such a set further and compares the central directory with the bytes on
 * the volumes. DescribeAsVolume uses the same lookup to tell an archive from a volume of a set.
 */
#include "SetSurvey.h"

#include <algorithm>
#include <memory>

#include "FileQueries.h"

namespace zipspan {
namespace {

bool IsFile(const std::string& path) { return RegularFileSize(path).has_value(); }

// Sets of more volumes than this are not looked over file by file here (a
// damaged end record may claim billions): the library, which asks for each
// volume in turn, judges them.
constexpr std::int64_t kLargestSurveyedSet = 1 << 20;
// An upper bound for recorded offsets. At 2^62 a value still fits a signed 64-bit integer, with
// room to add a header size without overflow.
constexpr std::uint64_t kPastEveryVolume = std::uint64_t{1} << 62;

std::string Plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The numbers 1..upTo whose volumes exist.
std::vector<int> PresentVolumes(const SetOnDisk& set, int upTo) {
    // The limit is passed apart from set.count because some callers know only the target and fill
    // in nothing else. The result is in ascending order, which VolumeRuns needs to find runs.
    std::vector<int> present;
    for (int n = 1; n <= upTo; ++n) {
        if (IsFile(set.Volume(n))) {
            present.push_back(n);
        }
    }
    return present;
}

// The numbered volumes of target from 1 on that exist in an unbroken run,
// and the last of them.
int HighestContiguous(const std::string& target, int from) {
    // The starting number is taken as present and not checked. With volumes 3, 4, 5 and 7 on disk
    // and a start at 3, the result is 5; with no volume 4 it is 3.
    int n = from;
    while (n < kNumberedVolumeLimit && IsFile(VolumeFileName(target, n + 1))) {
        ++n;
    }
    return n;
}

std::string Found(const SetOnDisk& set, const std::vector<int>& present) {
    return present.empty() ? "no other volume of the set is there"
                           : "found: " + DescribeVolumes(set, present);
}

// Checks a set whose last volume is known for missing volumes and for a
// first volume that does not begin as one; the problem in words, if any.
std::string CheckCompleteness(SetOnDisk& set) {
    // This call also fills set.sizes, which is why the set is not const here: the sizes travel on
    // in the set that the lookup hands back.
    const std::vector<int> missing = MissingVolumes(set);
    if (!missing.empty()) {
        std::vector<int> present = PresentVolumes(set, set.count);
        // One missing volume is given with its number and file name; several are listed by file
        // name alone, with long runs shortened.
        const std::string which = missing.size() == 1 ? "volume " + std::to_string(missing[0]) + " (" +
                                                            FileNameOf(set.Volume(missing[0])) + ") is"
                                                      : "volumes " + DescribeVolumes(set, missing) + " are";
        return "the set ending in " + set.Last() + " has " + std::to_string(set.count) + " volumes, and " +
               which + " missing (" + Found(set, present) + "). Put the missing " +
               (missing.size() == 1 ? "volume" : "volumes") + " beside the others, under " +
               (missing.size() == 1 ? "that name" : "those names") + ", and join again.";
    }
    // In a set of one volume the first is also the last, so the test applies from two volumes on.
    // It comes after the search for missing volumes, so volume 1 is known to exist.
    if (set.count > 1 && !BeginsAsFirstVolume(set.Volume(1))) {
        return set.Volume(1) + " does not begin as the first volume of a set does: it is damaged, or " +
               "a volume of another set. Put the set's own first volume under that name and join again.";
    }
    return std::string();
}

// The set that the file at path ends, read from its name and end record.
SetLookup FromLastVolume(const std::string& path, const ArchiveFacts& facts) {
    SetLookup lookup;
    if (facts.VolumeCount() > kLargestSurveyedSet) {
        lookup.leaveToLibrary = true;
        return lookup;
    }
    // The cast loses nothing, since the test above leaves at most 1048576 volumes.
    const int count = static_cast<int>(facts.VolumeCount());
    const std::optional<NumberedVolume> numbered = ParseVolumeFileName(path);
    const PathParts parts = SplitPath(path);
    const std::string stem = parts.directory + parts.stem;

    SetOnDisk set;
    set.count = count;
    set.last = path;
    set.lastFacts = facts;
    // The number in the name must equal the count in the end record: number 3 on the last of 3
    // volumes is the numbered naming. Any other number falls through, as the names of the other
    // volumes could not be derived from it. This test comes first, so a matching number wins even
    // if a .z01 file lies beside it.
    if (numbered && count <= kNumberedVolumeLimit && numbered->number == count) {
        set.naming = Naming::Numbered;
        set.target = numbered->target;
    } else if (count == 1 || IsFile(stem + ".z01")) {
        // The split naming: the last volume keeps the name it was given, and
        // the others are stem.z01, stem.z02, ...
        set.naming = Naming::Split;
        set.target = stem + ".zip";
    } else {
        // Neither naming fits, so the user is told how to rename. The names proposed are built
        // from the target without its number, so that a wrong number in the present name is not
        // carried into them.
        const std::string countText = std::to_string(count);
        const std::string base = numbered ? SplitPath(numbered->target).stem : parts.stem;
        const std::string extension = numbered ? SplitPath(numbered->target).extension : parts.extension;
        const std::string numberedTarget = parts.directory + base + extension;
        std::string says = path + " is the last volume of a set of " + countText + " volumes, but its name " +
                           (numbered ? "carries the number " + std::to_string(numbered->number)
                                     : std::string("carries no volume number")) +
                           ". The other volumes are found by their names";
        const std::string first = VolumeFileName(numberedTarget, 1);
        if (IsFile(first)) {
            says += ", and " + FileNameOf(first) + " is there: rename " + FileNameOf(path) + " to " +
                    FileNameOf(VolumeFileName(numberedTarget, count)) + " and join from it.";
        } else {
            // Both namings are offered, as no file shows which was used. For a count of 3 the
            // split one is base.z01 to base.z02, with this file as base.zip.
            says += ": name them " + FileNameOf(first) + " to " +
                    FileNameOf(VolumeFileName(numberedTarget, count)) + " (this one the last), or " +
                    base + ".z01 to " + FileNameOf(VolumeFileName(parts.directory + base + ".zip", count - 1,
                                                                Naming::Split, count)) +
                    " with this one as " + base + ".zip, and join from the last.";
        }
        lookup.problem = says;
        return lookup;
    }
    // The set is handed over only when no problem was found, so a caller that gets a set knows
    // that each volume from 1 to count was there. The copy is made afterwards because the check
    // fills in the sizes.
    lookup.problem = CheckCompleteness(set);
    if (lookup.problem.empty()) {
        lookup.set = set;
    }
    return lookup;
}

// From another volume than the last: the set's last volume among the
// numbered files beside it, looked for from the highest one down.
SetLookup FromNumberedVolume(const std::string& path, const NumberedVolume& volume,
                             const ArchiveFacts& facts) {
    // Going down from the top skips stray files of a longer, older set. Given volume 2 with
    // volumes up to 5 in a row, if 5 ends no set of 5 but 4 ends a set of 4, the set of 4 is
    // joined.
    const int top = HighestContiguous(volume.target, volume.number);
    for (int m = top; m >= volume.number; --m) {
        const std::string candidate = VolumeFileName(volume.target, m);
        // The given file has been examined already, so its facts are used again.
        const ArchiveFacts last = m == volume.number ? facts : ExamineFile(candidate);
        // Without its numbers this candidate cannot be compared with m, and going on to a lower
        // one might pick the wrong set.
        if (last.NumbersDeferred()) {
            SetLookup lookup;
            lookup.leaveToLibrary = true;
            return lookup;
        }
        // An end record alone is not enough: its count must match the number in the file's name. A
        // file numbered 5 that ends a set of 3 is passed over.
        if (last.EndsSet() && last.VolumeCount() == m) {
            SetLookup lookup = FromLastVolume(candidate, last);
            // The note tells the user that the join starts from another file than the one given,
            // so it is left out when both are the same or when the set has a problem.
            if (lookup.set && m != volume.number) {
                lookup.note = path + " is volume " + std::to_string(volume.number) + " of " + std::to_string(m) +
                              "; joining the set from its last volume, " + FileNameOf(candidate);
            }
            return lookup;
        }
    }
    // The count is unknown here, so the set carries only its target, enough to name volumes. The
    // list runs from 1 to the end of the unbroken run and so leaves out files beyond a gap.
    SetOnDisk set;
    set.target = volume.target;
    const std::vector<int> present = PresentVolumes(set, top);
    SetLookup lookup;
    lookup.problem = (facts.firstVolume ? path + " is the first volume of a set, but"
                                        : path + " does not end an archive, and") +
                     std::string(" none of the volumes beside it ends the set (") + Found(set, present) +
                     "). The last volume, the one that ends the archive, is missing, or it is " +
                     "damaged at its end; join from it once it is there.";
    return lookup;
}

// In the split naming the target is itself the last volume, so one file is examined and no search
// is needed.
SetLookup FromSplitVolume(const std::string& path, const NumberedVolume& volume) {
    const ArchiveFacts last = ExamineFile(volume.target);
    SetLookup lookup;
    if (last.NumbersDeferred()) {
        lookup.leaveToLibrary = true;
        return lookup;
    }
    // The last volume has a name of its own, so a numbered one must come before it: volume 2 needs
    // a count of at least 3. An equal or smaller count means the end record belongs to some other
    // set.
    if (last.EndsSet() && last.VolumeCount() > volume.number) {
        lookup = FromLastVolume(volume.target, last);
        if (lookup.set) {
            lookup.note = path + " is volume " + std::to_string(volume.number) + " of " +
                          std::to_string(last.VolumeCount()) + "; joining the set from its last volume, " +
                          FileNameOf(volume.target);
        }
        return lookup;
    }
    lookup.problem = path + " is volume " + std::to_string(volume.number) + " of a split set, but " +
                     (last.exists ? volume.target + " does not end that set"
                                  : "its last volume, " + volume.target + ", is not there") +
                     ". Put the last volume, the one that ends the archive, beside it and join from that.";
    return lookup;
}

// Absolute positions in the set, as if its volumes were one file.
class SetStream {
public:
    // Disks count from 0 here, volumes from 1. Volumes of 100, 100 and 40 bytes start at 0, 100
    // and 200. One that does not open gets size 0, so that the indexes still match the disk
    // numbers; Opened tells it from an empty file.
    explicit SetStream(const SetOnDisk& set) {
        std::int64_t at = 0;
        for (int n = 1; n <= set.count; ++n) {
            files_.push_back(std::make_unique<FileReader>(set.Volume(n)));
            const std::int64_t size = files_.back()->IsOpen() ? files_.back()->Size() : 0;
            starts_.push_back(at);
            sizes_.push_back(size);
            at += size;
        }
    }

    // The disk is not checked against the number of volumes in these accessors, so callers must
    // compare it with the count first.
    std::int64_t Size(std::int64_t disk) const { return sizes_[static_cast<std::size_t>(disk)]; }
    std::int64_t Start(std::int64_t disk) const { return starts_[static_cast<std::size_t>(disk)]; }
    bool Opened(std::int64_t disk) const { return files_[static_cast<std::size_t>(disk)]->IsOpen(); }
    int Volumes() const { return static_cast<int>(files_.size()); }

    // count bytes from an absolute position, across volume ends.
    bool Read(std::int64_t at, std::uint8_t* into, std::size_t count) {
        // With volumes of 100, 100 and 40 bytes, 30 bytes from position 90 are read as 10 from the
        // first volume and 20 from the start of the second. Volumes that end at or before the
        // position are passed over, empty ones included.
        for (int d = 0; d < Volumes() && count > 0; ++d) {
            const std::int64_t end = Start(d) + Size(d);
            if (at >= end) {
                continue;
            }
            const std::size_t here = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(count), end - at));
            if (!files_[static_cast<std::size_t>(d)]->ReadAt(at - Start(d), into, here)) {
                return false;
            }
            at += static_cast<std::int64_t>(here);
            into += here;
            count -= here;
        }
        // Bytes still wanted after the last volume make the read fail, though part of the buffer
        // has been filled by then.
        return count == 0;
    }
    // Bytes at an offset of one volume, which records never leave.
    bool ReadOn(std::int64_t disk, std::int64_t offset, std::uint8_t* into, std::size_t count) {
        return files_[static_cast<std::size_t>(disk)]->ReadAt(offset, into, count);
    }

private:
    std::vector<std::unique_ptr<FileReader>> files_;
    std::vector<std::int64_t> starts_;
    std::vector<std::int64_t> sizes_;
};

// The size of the largest volume but the last. Data that runs on into the
// next volume fills its volume to the brim, so every volume that an entry
// crosses into the next holds that many bytes in a set cut at one size.
std::int64_t FullSize(const SetStream& stream) {
    // A single volume gives 0, which does no harm: the result is used only for an entry that spans
    // at least two.
    std::int64_t full = 0;
    for (int d = 0; d + 1 < stream.Volumes(); ++d) {
        full = std::max(full, stream.Size(d));
    }
    return full;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
    // A path without a separator is returned whole; one that ends in a separator gives an empty
    // name.
    const std::size_t slash = path.find_last_of(PathSeparators());
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DescribeVolumes(const SetOnDisk& set, const std::vector<int>& numbers) {
    return ListOf(VolumeRuns(set, numbers));
}

std::string ListOf(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Two items give "a and b", three give "a, b and c".
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

// The numbers must ascend for runs to be found. For 1, 2, 3, 5, 6, 8 the items are volume 1 to
// volume 3 as one, then 5, 6 and 8 each by itself.
std::vector<std::string> VolumeRuns(const SetOnDisk& set, const std::vector<int>& numbers) {
    std::vector<std::string> runs;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) {
            ++j;
        }
        // Three or more in a row make a run; two stand each on their own.
        if (j >= i + 2) {
            runs.push_back(FileNameOf(set.Volume(numbers[i])) + " to " + FileNameOf(set.Volume(numbers[j])));
        } else {
            for (std::size_t k = i; k <= j; ++k) {
                runs.push_back(FileNameOf(set.Volume(numbers[k])));
            }
        }
        i = j + 1;
    }
    return runs;
}

std::vector<int> MissingVolumes(SetOnDisk& set) {
    std::vector<int> missing;
    // Cleared first, so that a second call does not append. Afterwards sizes[n - 1] belongs to
    // volume n, with -1 for a missing one.
    set.sizes.clear();
    for (int n = 1; n <= set.count; ++n) {
        const std::optional<std::int64_t> size = RegularFileSize(set.Volume(n));
        set.sizes.push_back(size.value_or(-1));
        if (!size) {
            missing.push_back(n);
        }
    }
    return missing;
}

SetLookup LookUpSet(const std::string& path) {
    // The order of the tests matters: what the file holds is judged before its name, and the name
    // counts only where no end record was found. The first test that applies settles the lookup.
    SetLookup lookup;
    if (!OnNumberedFileDrive(path)) {
        // The library asks for the disks, the last one first, which need
        // not be in the drive yet.
        lookup.leaveToLibrary = true;
        return lookup;
    }
    const ArchiveFacts facts = ExamineFile(path);
    if (!facts.exists) {
        lookup.problem = path + " does not exist";
        if (const std::optional<NumberedVolume> numbered = ParseVolumeFileName(path)) {
            SetOnDisk set;
            set.target = numbered->target;
            // No end record gives a count here, so every number the naming allows is tried.
            const std::vector<int> present = PresentVolumes(set, kNumberedVolumeLimit);
            if (!present.empty()) {
                lookup.problem += " (of the set it would belong to, " + Found(set, present) + ")";
            }
        }
        lookup.problem += ".";
        return lookup;
    }
    // Asked before readability, so that a directory is called one.
    if (facts.directory) {
        lookup.problem = path + " is a directory, not the last volume of a set.";
        return lookup;
    }
    if (!facts.readable) {
        lookup.problem = path + " cannot be read.";
        return lookup;
    }
    if (facts.NumbersDeferred()) {
        // A set whose Zip64 end record lies on another volume is judged by
        // the library.
        lookup.leaveToLibrary = true;
        return lookup;
    }
    // An end record settles the matter whatever the name: the file is either a whole archive or
    // the last volume of a set.
    if (facts.end) {
        if (facts.WholeArchive()) {
            lookup.problem = path + " is a complete ZIP archive, not the last volume of a set: there is " +
                             "nothing to join. Use it as it is.";
            return lookup;
        }
        return FromLastVolume(path, facts);
    }
    if (const std::optional<NumberedVolume> numbered = ParseVolumeFileName(path)) {
        return FromNumberedVolume(path, *numbered, facts);
    }
    if (const std::optional<NumberedVolume> split = ParseSplitVolumeName(path)) {
        return FromSplitVolume(path, *split);
    }
    // Neither the content nor the name leads to a set from here on, so what remains is to say as
    // closely as possible what the file looks like.
    if (facts.firstVolume) {
        lookup.problem = path + " begins as the first volume of a set does, but its name carries no " +
                         "volume number, so the rest of the set cannot be found from it. Join from the " +
                         "set's last volume, the one that ends the archive.";
    } else if (facts.localHeaderFirst) {
        lookup.problem = path + " begins as a ZIP archive does, but nothing in it ends an archive: it is " +
                         "cut short, or a volume of a set other than the last. Join from the set's last " +
                         "volume.";
    } else {
        lookup.problem = path + " is not a ZIP archive, nor a volume of a set.";
    }
    return lookup;
}

// No value means that nothing here shows the file to be a volume, which includes files that cannot
// be read or whose numbers are deferred. The tests on the file itself come first; the search
// beside it is made only when they settle nothing.
std::optional<std::string> DescribeAsVolume(const std::string& path) {
    const ArchiveFacts facts = ExamineFile(path);
    if (!facts.readable || facts.WholeArchive() || facts.NumbersDeferred()) {
        return std::nullopt;
    }
    if (facts.EndsSet()) {
        return path + " is a volume of a set already (the last of " + Plural(facts.VolumeCount(), "volume", "volumes") +
               "), not an archive to span. To make one archive of the set, join it: zipspan unspan " + path +
               " JOINED.zip";
    }
    if (facts.end) {
        return std::nullopt;
    }
    if (facts.firstVolume) {
        return path + " is a volume of a set already (the first of one), not an archive to span. To make " +
               "one archive of the set, join it: zipspan unspan " + path + " JOINED.zip";
    }
    // A volume between the first and the last begins anywhere in an entry;
    // only a set beside it that includes it tells what it is.
    const std::optional<NumberedVolume> numbered = ParseVolumeFileName(path);
    const std::optional<NumberedVolume> split = ParseSplitVolumeName(path);
    // The lookup gives a set only when it is complete. A middle volume whose set lacks another
    // volume is therefore not recognised, and neither is one on a drive that is left to the
    // library.
    if (numbered || split) {
        const SetLookup lookup = LookUpSet(path);
        if (lookup.set) {
            return path + " is a volume of a set already (volume " +
                   std::to_string((numbered ? numbered : split)->number) + " of " +
                   std::to_string(lookup.set->count) + "), not an archive to span. To make one archive of the " +
                   "set, join it: zipspan unspan " + lookup.set->Last() + " JOINED.zip";
        }
    }
    return std::nullopt;
}

// Checks run from coarse to fine: every volume opens, the directory can be read, each local header
// is where the directory says, and each entry ends where the next begins. Each step relies on the
// ones before, and the first problem is returned. No value means that none was found or that the
// end record does not allow a judgement.
std::optional<std::string> FindDamagedVolume(const SetOnDisk& set) {
    if (set.count < 1 || !set.lastFacts.end || set.lastFacts.NumbersDeferred()) {
        return std::nullopt;
    }
    SetStream stream(set);
    // A volume that did not open counts as 0 bytes and would shift the start of all later ones, so
    // this must come before any position is used.
    for (int d = 0; d < stream.Volumes(); ++d) {
        if (!stream.Opened(d)) {
            return "volume " + std::to_string(d + 1) + " (" + set.Volume(d + 1) + ") is missing or cannot be read.";
        }
    }
    const qzs::EndRecords& end = *set.lastFacts.end;
    const std::int64_t directoryDisk = end.CentralDirDisk();
    // Turns a disk number counted from 0 into the path of the volume counted from 1.
    const auto name = [&](std::int64_t disk) { return set.Volume(static_cast<int>(disk) + 1); };
    // The disk is compared first because Size does not check its index. The offset is compared
    // unsigned, so a huge one cannot turn negative, and the cast below is then within range. An
    // offset equal to the size is let through: the directory then begins on the next volume.
    if (directoryDisk >= set.count ||
        end.CentralDirOffset() > static_cast<std::uint64_t>(stream.Size(directoryDisk))) {
        return "the set's end record, on " + set.Last() + ", places the central directory beyond the end of " +
               (directoryDisk < set.count ? name(directoryDisk) : std::string("the set")) +
               ": that volume is cut short, or the last volume belongs to another set.";
    }
    const std::int64_t directoryAt =
        stream.Start(directoryDisk) + static_cast<std::int64_t>(end.CentralDirOffset());
    std::vector<CentralEntry> entries;
    // The reader is given offsets from the start of the directory and turns them into positions in
    // the whole set, so a directory that crosses volume ends is read as one piece.
    if (!ReadCentralEntries([&](std::uint64_t at, std::uint8_t* into, std::size_t count) {
            return stream.Read(directoryAt + static_cast<std::int64_t>(at), into, count);
        }, end.TotalEntries(), entries)) {
        return "the set's central directory, which begins on " + name(directoryDisk) +
               ", cannot be read whole: a volume from there on is damaged, or the last volume belongs to "
               "another set.";
    }

    // Every local header where the directory places it, with its own name.
    struct Place {
        std::int64_t at;  // absolute
        // An index into entries, which stays valid when the places are sorted because entries
        // keeps its order.
        std::size_t entry;
        std::uint32_t length;  // header, name and extra field
    };
    std::vector<Place> places;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CentralEntry& e = entries[i];
        std::int64_t disk = e.disk;
        // No volume is this long: an offset past every end stays past it.
        std::int64_t offset = static_cast<std::int64_t>(std::min<std::uint64_t>(e.localOffset, kPastEveryVolume));
        // A header recorded at the very end of a volume begins the next one.
        if (disk + 1 < set.count && offset == stream.Size(disk)) {
            // With a volume of 100 bytes, offset 100 on disk 0 becomes offset 0 on disk 1. The
            // last volume has no next one, so there such an offset is reported further down.
            ++disk;
            offset = 0;
        }
        const std::string shown = "\"" + e.name + "\"";
        // Must come before the size is asked for, as the disk number is read from the archive and
        // may lie past the last volume.
        if (disk >= set.count) {
            return "the set's directory places entry " + shown + " on volume " + std::to_string(disk + 1) +
                   ", but the set has " + std::to_string(set.count) + ": " + set.Last() +
                   " belongs to another set.";
        }
        // The header has to fit on one volume. With the 30-byte header of the ZIP format, offset
        // 80 on a volume of 100 bytes would need 110.
        if (offset + static_cast<std::int64_t>(qzs::kLocalHeaderSize) > stream.Size(disk)) {
            return name(disk) + " is cut short: it holds " + std::to_string(stream.Size(disk)) +
                   " bytes, but the set's directory places entry " + shown + " at offset " +
                   std::to_string(offset) + " of it. Put a good copy of that volume in its place.";
        }
        std::uint8_t raw[qzs::kLocalHeaderSize];
        std::string found;
        bool matches = stream.ReadOn(disk, offset, raw, sizeof raw);
        qzs::LocalHeader header;
        if (matches) {
            header = qzs::LocalHeader::Decode(raw);
            found.resize(header.NameLength);
            // The signature alone could also stand at this place in a volume of another set, so
            // the name has to agree with the directory too. It is tested first, so that the name
            // is read only behind a real header.
            matches = header.Signature == qzs::kLocalHeaderSignature &&
                      stream.ReadOn(disk, offset + static_cast<std::int64_t>(sizeof raw),
                                    reinterpret_cast<std::uint8_t*>(found.data()), found.size()) &&
                      found == e.name;
        }
        if (!matches) {
            // Here the directory and the entry come from the same file, so a mix-up of two sets
            // does not explain the mismatch.
            if (disk + 1 == set.count) {
                return name(disk) + " does not hold entry " + shown + " at offset " + std::to_string(offset) +
                       ", where its own directory places it: it is damaged.";
            }
            // The directory comes from the last volume: either one may be
            // the stranger.
            return name(disk) + " does not hold entry " + shown + " at offset " + std::to_string(offset) +
                   ", where the set's directory (on " + FileNameOf(set.Last()) + ") places it: the two are not " +
                   "of one set. One of them is damaged or from another set; put the set's own volume in its place.";
        }
        // The length is taken from the local header because its extra field may differ in size
        // from the one in the directory.
        places.push_back({stream.Start(disk) + offset, i,
                          static_cast<std::uint32_t>(qzs::kLocalHeaderSize) + header.NameLength +
                              header.ExtraLength});
    }

    // Each entry's bytes run up to the next entry (or the directory): a
    // volume in between that is shorter or longer than it was shifts them.
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.at < b.at; });
    // A position on a boundary belongs to the volume that begins there: with volumes of 100 bytes,
    // 99 is on disk 0 and 100 on disk 1.
    const auto diskAt = [&](std::int64_t at) {
        int d = 0;
        while (d + 1 < stream.Volumes() && at >= stream.Start(d + 1)) {
            ++d;
        }
        return d;
    };
    for (std::size_t k = 0; k < places.size(); ++k) {
        const CentralEntry& e = entries[places[k].entry];
        const std::int64_t next = k + 1 < places.size() ? places[k + 1].at : directoryAt;
        // A header at 1000 with length 40 and 500 bytes of data leaves a gap of 0 if the next
        // begins at 1540, and of 16 if it begins at 1556. If a volume in between lost 10 bytes,
        // the next moves to 1530 and the gap is -10. A size larger than the whole distance is
        // caught before the cast and gives -1, which fits neither case below.
        const std::int64_t gap = e.compressedSize > static_cast<std::uint64_t>(next - places[k].at)
                                     ? -1
                                     : next - (places[k].at + places[k].length + static_cast<std::int64_t>(e.compressedSize));
        // A data descriptor: 12 or 16 bytes, 20 or 24 with Zip64 sizes.
        const bool fits = (e.flags & qzs::kFlagDataDescriptor) != 0
                              ? gap == 12 || gap == 16 || gap == 20 || gap == 24
                              : gap == 0;
        if (fits) {
            continue;
        }
        const int from = diskAt(places[k].at);
        // The last byte before the next entry counts, so an entry that ends exactly at a volume's
        // end is not said to reach the next one. The maximum keeps the position from falling
        // before the entry's own start.
        const int to = diskAt(std::max(places[k].at, next - 1));
        const std::string shown = "\"" + e.name + "\"";
        // The entry crosses no volume end, so the sizes of other volumes cannot explain the
        // mismatch and the fault is put on this one.
        if (from == to) {
            return name(from) + " does not hold entry " + shown + " as the set's directory describes it: " +
                   "it is damaged, or a volume of another set. Put the set's own volume in its place.";
        }
        const std::int64_t full = FullSize(stream);
        std::vector<int> odd;
        // The volume where the entry ends is left out: only those it runs out of have to be full.
        for (int d = from; d < to; ++d) {
            if (stream.Size(d) != full) {
                odd.push_back(d);
            }
        }
        // Sizes of 100, 90, 100 and 40 with an entry across all four leave just the second one
        // odd, and it can be named. With none or several odd, the sizes do not single out one
        // volume, and the whole range is reported.
        if (odd.size() == 1) {
            const int d = odd[0];
            return name(d) + (stream.Size(d) < full ? " is likely cut short" : " is likely not this set's own") +
                   ": it holds " + std::to_string(stream.Size(d)) + " bytes where a full volume of the set holds " +
                   std::to_string(full) + ", and entry " + shown + " runs on past its end. Put a good copy of " +
                   FileNameOf(name(d)) + " in its place.";
        }
        std::string says = "entry " + shown + " runs from " + name(from) + " to " + name(to) +
                           ", and the bytes of those volumes do not add up to it: one of them is cut short, " +
                           "longer than it was, or from another set";
        return says + ". Put good copies of the volumes in their places.";
    }
    return std::nullopt;
}

}  // namespace zipspan
