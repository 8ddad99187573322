// Getting the wanted volume into place: asking the user for a disk until the
// drive holds a usable one, and recognising which volume is in the drive.
#include <algorithm>
#include <limits>

#include "boundary/Format.h"
#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"

namespace qzs {

namespace {

// Volume numbers are shown counted from 1. Widened first, so that no
// number the fields can hold overflows on the way.
std::int32_t Shown(std::int64_t volume) { return static_cast<std::int32_t>(volume + 1); }

// One question for a volume: its kind, and the text a message box shows.
struct VolumeQuestion {
    std::int32_t kind;
    std::string text;
};

}  // namespace

std::uint32_t TSpanning::RequestVolume() {
    const std::uint32_t kind = platform_.GetDriveType(DriveRoot);
    std::int32_t answer = kAnswerOk;
    std::uint32_t style = kMbOkCancel;
    platform_.ProcessMessages();

    for (;;) {
        // The drive is checked before every decision, also after a Cancel:
        // the check refreshes the measurements and the label the caller uses.
        const bool usable = CheckDrive(!IsNumberedFileDrive(kind));
        if (!((!usable && answer == kAnswerOk) || NewDiskNeeded)) break;

        // Numbered files need nobody to insert anything.
        if (IsNumberedFileDrive(kind)) {
            NewDiskNeeded = false;
            break;
        }

        VolumeQuestion question;
        if (DiskNumber < 0) {
            question.kind = kPromptInsertLastDisk;
            question.text = MessageText(msg::kInsertLastDisk, "Please insert last disk in set");
            style |= kMbIconHand;
        } else if (SpanActive) {
            std::int64_t volumeSize = DiskBytes;
            if (MaxVolumeSize != 0) volumeSize = std::min(volumeSize, MaxVolumeSize);
            // A volume ends where the file system's largest file does.
            const std::uint64_t largestFile = platform_.LargestFileSize(DriveRoot);
            if (largestFile < static_cast<std::uint64_t>(volumeSize)) volumeSize = static_cast<std::int64_t>(largestFile);
            if (volumeSize > 0) {
                // The 4 is the marker that opens the first volume. Volumes
                // are shown counted from 1 in 32 bits.
                const std::int64_t estimate =
                    std::min<std::int64_t>((ArchiveEnd + 4) / volumeSize, std::numeric_limits<std::int32_t>::max() - 1);
                LastDiskNumber = static_cast<std::uint32_t>(std::max(static_cast<std::int64_t>(DiskNumber), estimate));
                question.kind = kPromptInsertVolumeOf;
                question.text =
                    FormatNumbers(MessageText(msg::kInsertVolumeOf,
                                              "Please insert disk volume %.1d of %.1d"),
                                  Shown(DiskNumber), Shown(LastDiskNumber));
            } else {
                // Nothing measured yet, so no total can be given.
                LastDiskNumber = static_cast<std::uint32_t>(DiskNumber);
                question.kind = kPromptInsertVolume;
                question.text = FormatNumber(
                    MessageText(msg::kInsertVolume, "Please insert disk volume %.1d"),
                    Shown(DiskNumber));
            }
        } else {
            // UnSpan knows the total from the end record it has read.
            question.kind = kPromptInsertVolumeOf;
            question.text = FormatNumbers(
                MessageText(msg::kInsertVolumeOf, "Please insert disk volume %.1d of %.1d"),
                Shown(DiskNumber), Shown(LastDiskNumber));
        }

        const std::string letter = DriveRoot.substr(0, 1);
        question.text += FormatText(MessageText(msg::kInDrive, " in drive: %s"), letter);

        answer = Ask(question.kind, Shown(DiskNumber), Shown(LastDiskNumber), letter.c_str(),
                     question.text, MessageCaption, style);
        NewDiskNeeded = false;
    }

    if (answer == kAnswerOk) return kind;
    if (answer == kAnswerFailed) Raise(msg::kNotEnoughMemory);
    Raise(msg::kUserCanceled);
}

bool TSpanning::BeginsAsFirstVolume(const std::string& path) {
    const FileHandle file = platform_.OpenRead(path);
    if (file == kNoFile) return false;
    std::uint8_t start[8] = {};
    std::int32_t got = 0;
    try {
        while (got < 8) {
            const std::int32_t n = platform_.Read(file, start + got, 8 - got);
            if (n <= 0) break;
            got += n;
        }
    } catch (...) {
        platform_.Close(file);
        throw;
    }
    platform_.Close(file);
    return got == 8 && ReadLe32(start) == kSpanMarker && ReadLe32(start + 4) == kLocalHeaderSignature;
}

bool TSpanning::IdentifyVolume(std::uint32_t driveKind) {
    if (IsNumberedFileDrive(driveKind)) {
        // Whether that file exists is found out when the caller opens it.
        if (!ReadingSplitNames) {
            InputName = RenumberedVolumeName(platform_, InputName, DiskNumber);
        } else if (DiskNumber == static_cast<std::int32_t>(LastDiskNumber)) {
            InputName = LastVolumeName;
        } else {
            InputName = SplitVolumeName(platform_, LastVolumeName, DiskNumber);
        }
        return true;
    }

    // The first volume of a set may carry no label (it was written by a tool
    // that does not label disks): it is known by the bytes it begins with.
    if (DiskNumber == 0 && BeginsAsFirstVolume(InputName)) return true;

    return VolumeLabel == VolumeLabelFor(DiskNumber);
}

}  // namespace qzs
