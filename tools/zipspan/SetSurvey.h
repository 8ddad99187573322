// The volume files of a set as they lie side by side on a drive of numbered
// files: found from any one of its volumes in either naming, checked for
// missing volumes before a join, and, after a join that failed, searched
// for the volume that does not fit the set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveFacts.h"
#include "VolumeNames.h"

namespace zipspan {

struct SetOnDisk {
    Naming naming = Naming::Numbered;
    std::string target;  // the name the set was spanned to (backup.zip)
    int count = 0;       // volumes, as the last volume's end record counts them
    std::string last;    // the last volume's path, as it was found
    ArchiveFacts lastFacts;
    // The size of each volume (from 1 at index 0), measured when the set was
    // checked for missing volumes; -1 for a missing one.
    std::vector<std::int64_t> sizes;

    std::string Volume(int number) const {
        return number == count && !last.empty() ? last : VolumeFileName(target, number, naming, count);
    }
    std::string Last() const { return Volume(count); }
};

// What a file given as (a volume of) a set turned out to be: a set that can
// be joined, with a note when it was found from another volume than its
// last; or the reason it cannot be, in words that name the files.
struct SetLookup {
    std::optional<SetOnDisk> set;
    std::string note;     // e.g. "s001.zip is volume 1 of 3; joining from s003.zip"
    std::string problem;  // set when there is nothing to join
    // The library is left to judge (a Zip64 set, a drive of swapped disks).
    bool leaveToLibrary = false;
};

// Looks at path and its neighbours; reads the ends of a few volumes only.
SetLookup LookUpSet(const std::string& path);

// When path is a volume of a set (first, last, or one between that a set
// beside it includes): one sentence saying so, else nothing.
std::optional<std::string> DescribeAsVolume(const std::string& path);

// Measures every volume of the set into its sizes; the volumes that are not
// there, by number (from 1).
std::vector<int> MissingVolumes(SetOnDisk& set);

// Why a join of the set stopped, when the set itself shows it: a volume
// shorter than the set's directory says, or one whose records are not where
// the directory places them (a volume of another set, or a damaged one).
// Reads the set's central directory and one local header per entry.
std::optional<std::string> FindDamagedVolume(const SetOnDisk& set);

// "s001.zip to s012.zip and s014.zip": the volumes with these numbers.
std::string DescribeVolumes(const SetOnDisk& set, const std::vector<int>& numbers);
// The same in runs ("s001.zip to s012.zip", "s014.zip"), for longer lists.
std::vector<std::string> VolumeRuns(const SetOnDisk& set, const std::vector<int>& numbers);
// "a", "a and b", "a, b and c".
std::string ListOf(const std::vector<std::string>& items);

// The file name of path, without its directory.
std::string FileNameOf(const std::string& path);

}  // namespace zipspan
