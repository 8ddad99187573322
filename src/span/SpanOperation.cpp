// The Span operation: copies one ordinary ZIP archive, record by record and
// in its own order, onto a spanned set through the volume writer, noting
// where each local header lands and pointing the central directory and the
// end record at those new places.
#include <memory>
#include <string>
#include <vector>

#include "boundary/TSpanning.h"
#include "span/SourceCopy.h"
#include "zip/EntryTable.h"

namespace qzs {

std::int32_t TSpanning::SpanOperation(const std::string& source, const std::string& target) {
    SpanActive = true;
    DriveRoot = platform_.DriveRootOf(target);
    DiskNumber = 0;
    FreeBytes = 0;
    NewDiskNeeded = true;  // the first volume is asked for even when a disk is in place
    VolumeBytesWritten = 0;
    InputName = source;
    OutputName = target;
    OutputFile = kNoFile;
    VolumeFileName.clear();
    BestEffort([&] { platform_.SetCursor(Cursor::HourGlass); });

    std::vector<std::uint8_t> buffer;
    std::unique_ptr<EntryTable> table;
    UseLargeCalls(true);
    const std::int32_t result = Guarded([&] {
        SourceCopy(*this, buffer, table).Run();
        // The last volume is read back before success is reported.
        if (VerifyVolumes) FinishVolume();
    });

    // Every failure's report sent what was held back first; should anything
    // still be held, it goes out before the end is announced.
    BestEffort([&] { FlushOutput(); });
    UseLargeCalls(false);
    BestEffort([&] { DoProgress(kProgressEnd, 0, ""); });
    buffer.clear();
    buffer.shrink_to_fit();
    table.reset();
    if (OutputFile != kNoFile) {
        // The last volume after success, the one in progress after a failure.
        BestEffort([&] { platform_.SetFileDosTime(OutputFile, SourceDate); });
        BestEffort([&] { platform_.Close(OutputFile); });
        OutputFile = kNoFile;
    }
    if (InputFile != kNoFile) {
        BestEffort([&] { platform_.Close(InputFile); });
        InputFile = kNoFile;
    }
    SpanActive = false;
    BestEffort([&] { platform_.SetCursor(Cursor::Default); });
    return result;
}

}  // namespace qzs
