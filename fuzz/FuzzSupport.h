// What the fuzz targets share: a simulated machine with a host that answers
// every question, a reader of the settings a fuzz input begins with, and the
// check that stops the run when an outcome is unsound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"
#include "support/HostRecorder.h"

namespace qzs::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Stops the run with the reason when a condition that every outcome must
// keep does not hold; a fuzzer reports the input as a finding.
void Require(bool condition, const char* what);

// Hands out the leading bytes of an input one setting at a time (0 once the
// input is used up); Rest() is what follows the settings.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Le16() {
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }
    Bytes Rest() const {
        return at_ < size_ ? Bytes(data_ + at_, data_ + size_) : Bytes();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A machine with a fixed drive C:, a fixed drive D: and a floppy drive A:,
// message boxes off, and a host whose answers a target scripts.
struct Machine {
    Machine();
    sim::SimPlatform sim;
    TSpanning spanning{sim};
    test::HostRecorder host{spanning};
};

// The questions a host answers in one call are bounded, so that a host that
// keeps answering cannot keep an operation going for ever.
constexpr std::size_t kMostQuestions = 300;

// Must hold after every Span and UnSpan, whatever the outcome: a result the
// host knows, the end event last, every file closed, the cursor back.
void RequireCleanEnd(const Machine& machine, std::int32_t result);

// A set read from a fuzz input and put on a machine: a settings byte (bit 0:
// floppies; bits 1-3: which volume is given, 0 for the last), a byte that
// gives the number of volumes (1 to 8), a 16-bit length for each volume but
// the last, then the stream of the set, which those lengths cut into
// volumes. Numbered files go to C:\sets, floppies to A: with the given
// one in the drive, and the host swaps disks when asked, a bounded number
// of times.
struct PlacedSet {
    bool floppy = false;
    std::vector<Bytes> volumes;
    std::vector<sim::DiskId> disks;
    std::string source;  // the name of the volume given
};
PlacedSet PlaceSet(Machine& machine, InputReader& input);
// The volumes are as they were put there.
void RequireSetUnchanged(Machine& machine, const PlacedSet& set);

// Where the end record of a file must be found, and whether what follows
// it is suspect: the quick test at the very end, else the signature nearest
// the end within the tail that the longest comment can fill.
struct EndRecordModel {
    bool found = false;
    std::int64_t at = 0;          // offset of the record
    std::int64_t archiveEnd = 0;  // just past the record and its comment
    bool suspect = false;
    // The Zip64 end record that a locator before the record finds in this
    // file, or -1.
    std::int64_t zip64At = -1;
};
EndRecordModel LocateByModel(const Bytes& file);

// Whether two entry names of the same length are the same name, as the
// entry table compares them: ASCII letters equal to their other case, every
// other byte to itself, and a name ends at its first NUL.
bool SameNameIgnoringCase(const std::uint8_t* a, const std::uint8_t* b, std::size_t length);

}  // namespace qzs::fuzz
