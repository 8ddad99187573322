// Fuzzes Verify with an arbitrary set of volumes (or one archive, when there
// is one volume), as numbered files on a fixed drive or as floppies that the
// host swaps when asked. Every run must end cleanly, leave the volumes as
// they were, and agree with what it told: a check that passes found nothing
// but entries it could not decompress; one that fails on its findings ends
// with 440 after at least one problem. Inflating is bounded by the inputs'
// size, so the fuzzer's time and memory limits catch any entry that costs
// more.
//
// Input: a set, as fuzz::PlaceSet reads it.
#include <cstdint>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qzs;
    using qzs::fuzz::Require;
    fuzz::InputReader input(data, size);
    fuzz::Machine m;
    m.host.RecordFindings();
    const fuzz::PlacedSet set = fuzz::PlaceSet(m, input);

    const std::int32_t result = m.spanning.Verify(set.source.c_str());
    fuzz::RequireCleanEnd(m, result);
    fuzz::RequireSetUnchanged(m, set);

    std::size_t problems = 0;
    for (const test::FindingEvent& f : m.host.findings) {
        Require(f.code >= msg::kCrcDiffers && f.code <= msg::kLocalHeaderCut && f.code != msg::kJoinedKeptAs &&
                    f.code != msg::kVolumeReadBackDiffers,
                "a finding has a finding's code");
        Require(f.volume >= 1, "a finding names a volume");
        if (f.code != msg::kEncryptedNotChecked && f.code != msg::kMethodNotChecked) ++problems;
    }
    const auto errors = m.host.Errors();
    if (result == QZS_RESULT_OK) {
        Require(problems == 0, "a check that passes found no problem");
        Require(errors.empty() || errors.back().code == msg::kIncorrectDataAtEnd, "a check that passes reports nothing");
    } else if (!errors.empty() && errors.back().code == msg::kVerificationFailed) {
        Require(problems > 0, "a check that fails on its findings found a problem");
    }
    return 0;
}
