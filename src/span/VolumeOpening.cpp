// Opening the next volume of a set being written: the disk request, the
// volume's name, the wipe, the question before an existing file is replaced,
// the creation, the measure of the room it offers, and its label.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

#include "boundary/Format.h"
#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"

namespace qzs {

namespace {

// Numbered files carry three digits that wrap after 999 volumes; volume
// 1000 would get the name of volume 0.
constexpr std::int32_t kNumberedVolumeLimit = 1000;
// Volume numbers from 65535 on go into the records' Zip64 fields, of 32
// bits; the writer counts them in a signed 32-bit number, one past the last.
constexpr std::int32_t kVolumeNumberLimit = std::numeric_limits<std::int32_t>::max() - 1;

// Asks before the existing file `name` on the disk in the drive is replaced,
// when there is one (directories don't count). A file with the source's date
// on a disk whose label names an earlier volume is most likely a previous
// disk of this very set; any other file is an existing file. With
// onlyPreviousDisk, only the first kind is asked about. True: go on (Yes,
// or no answer); false: the user wants another disk (No); Cancel, or a box
// that failed to appear, raises 347.
bool AskBeforeReplacing(TSpanning& s, const std::string& name, bool numbered,
                        bool onlyPreviousDisk) {
    FileFacts facts;
    if (!s.platform().FindFile(name, facts) || (facts.attributes & kAttrDirectory) != 0) return true;
    const std::int32_t number = LabelNumberOrOne(s.VolumeLabel);
    const bool previousDisk = facts.dosTime == s.SourceDate && number - 1 < s.DiskNumber && !numbered;
    if (onlyPreviousDisk && !previousDisk) return true;
    const std::int32_t question = previousDisk ? kPromptOverwritePreviousDisk : kPromptOverwriteFile;
    const std::string boxText =
        previousDisk
            ? FormatNumber(s.MessageText(msg::kOverwritePreviousDisk, "Overwrite previous disk no %d"),
                           number)
            : FormatText(s.MessageText(msg::kOverwriteFile, "Overwrite previous file %s"), name);
    const std::int32_t answer =
        s.Ask(question, number, 0, name.c_str(), boxText, "Confirm", kStyleOverwrite);
    if (answer == kAnswerFailed || answer == kAnswerCancel) s.Raise(msg::kUserCanceled);
    // Any answer but No replaces the file.
    return answer != kAnswerNo;
}

}  // namespace

void TSpanning::OpenVolume() {
    // The records cannot name a volume beyond this one; refused before a
    // disk is asked for.
    if (DiskNumber >= kVolumeNumberLimit) Raise(msg::kCreateOutputFailed);

    for (;;) {
        std::string name = OutputName;
        const std::uint32_t kind = RequestVolume();
        const bool numbered = IsNumberedFileDrive(kind);
        const bool split = numbered && SplitNaming();

        // The next numbered file would carry the name of the set's first
        // one and replace it. Split names do not wrap.
        if (numbered && !split && DiskNumber >= kNumberedVolumeLimit) Raise(msg::kCreateOutputFailed);

        // A volume size that the medium's file system cannot hold in one
        // file (FAT32's 4 GiB - 1) would fail at its last write: refused
        // before anything is written to the disk.
        const std::uint64_t largestFile = platform_.LargestFileSize(DriveRoot);
        if (MaxVolumeSize > 0 && static_cast<std::uint64_t>(MaxVolumeSize) > largestFile) {
            Raise(msg::kVolumeTooLargeForMedium);
        }

        if (numbered) {
            name = split ? SplitVolumeName(platform_, OutputName, DiskNumber)
                         : NumberedVolumeName(platform_, OutputName, DiskNumber);
        } else if (EraseDisks()) {
            // A disk that still holds an earlier volume of this set is not
            // wiped without the question: wiping it would break the set
            // while Span went on to report success.
            if (!AskBeforeReplacing(*this, name, numbered, true)) {
                VolumeBytesWritten = 0;
                NewDiskNeeded = true;
                continue;
            }
            // Before the existence test, so that on a wiped disk the
            // overwrite question normally does not arise.
            const char letter = DriveRoot.empty() ? '\0' : DriveRoot[0];
            DriveIndex = std::toupper(static_cast<unsigned char>(letter)) - 'A';
            VolumeLabel = VolumeLabelFor(DiskNumber);
            const std::int32_t wiped = WipeDisk();
            if (wiped == -2) Raise(msg::kUserCanceled);
            if (wiped == -1) Raise(msg::kErasingDisk);
        }

        // The split naming's last volume takes the target's name with .zip
        // once the set is complete: a file of that name is asked about
        // before the first volume is written, as the volumes' own names are.
        const bool asked = !split || DiskNumber != 0 ||
                           AskBeforeReplacing(*this, SplitLastVolumeName(platform_, OutputName), numbered, false);
        if (!asked || !AskBeforeReplacing(*this, name, numbered, false)) {
            // Another disk for the same volume number.
            VolumeBytesWritten = 0;
            NewDiskNeeded = true;
            continue;
        }

        OutputFile = platform_.CreateReadWrite(name);
        if (OutputFile == kNoFile) Raise(msg::kCreateOutputFailed);
        VolumeFileName = numbered ? name : std::string();
        VolumeIsNumbered = numbered;
        BeginVolumeRecord(name);

        // Measured now that the empty file exists.
        QueryDiskSpace(1);
        if (DiskNumber == 0) FreeBytes -= FirstDiskReserve;

        if (static_cast<std::int64_t>(MinFreeSpace) > FreeBytes) {
            CloseFile(OutputFile);
            platform_.DeleteFile(name);
            const std::int32_t answer =
                Ask(kPromptNotEnoughSpace, 0, 0, nullptr,
                    MessageText(msg::kNotEnoughFreeSpace,
                                "This disk has not enough free space available"),
                    MessageCaption, kStyleNoSpace);
            if (answer == kAnswerRetry) {
                VolumeBytesWritten = 0;
                NewDiskNeeded = true;
                continue;
            }
            if (answer == kAnswerFailed) Raise(msg::kNotEnoughMemory);
            Raise(msg::kUserCanceled);
        }

        // The limit applies after the free-space test. Without one, a volume
        // ends where the file system's largest file does.
        if (MaxVolumeSize != 0) FreeBytes = std::min(FreeBytes, MaxVolumeSize);
        if (largestFile < static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            FreeBytes = std::min(FreeBytes, static_cast<std::int64_t>(largestFile));
        }

        if (!numbered) {
            VolumeLabel = VolumeLabelFor(DiskNumber);
            // On failure the new file stays open for Span's clean-up.
            if (!platform_.SetVolumeLabel(DriveRoot, VolumeLabel)) Raise(msg::kCouldNotSetVolumeLabel);
        }

        VolumeBytesWritten = 0;
        return;
    }
}

}  // namespace qzs
