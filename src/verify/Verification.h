// The check of an archive or set whose end record has been found: the part
// that the Verify operation and a verifying UnSpan share.
#pragma once

#include "verify/Findings.h"
#include "zip/EndRecords.h"

namespace qzs {
class TSpanning;
}

namespace qzs::verify {

class WrittenData;

// The input of spanning is the last volume of a set, or an archive, and
// holds end (as LocateEndRecord leaves it). Reads the central directory,
// tells the host the entry count and the bytes to read, and checks every
// entry, telling the host of each finding. Raises 440 with the number of
// problems when there was one.
// sources: where the entries of a joined archive came from in its set;
// written: what its data came to as it was written.
void CheckFoundArchive(TSpanning& spanning, const EndRecords& end, const SourceVolumes* sources = nullptr,
                       const WrittenData* written = nullptr);

}  // namespace qzs::verify
