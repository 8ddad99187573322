// What a check finds, told to the host as it is found: each problem and each
// entry that could not be decompressed, with a text that names the volumes
// and the entry where it lies. A host that registered the verification
// callback hears of them there; otherwise problems come as reports to the
// MessageCallback (code = their id), and entries not decompressed as status
// texts (code 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/MessageId.h"

namespace qzs {
class TSpanning;
}

namespace qzs::verify {

class Findings {
public:
    explicit Findings(TSpanning& spanning) : s_(spanning) {}

    // A problem on volumes first to last (counted from 0), in the entry of
    // that name (none: in no entry). The message's text begins with the
    // volumes and, where it has an entry, its name; numbers and texts fill
    // its further placeholders.
    void Problem(MessageId id, std::int32_t first, std::int32_t last, std::optional<std::string_view> entry,
                 const std::vector<std::int32_t>& numbers = {}, const std::vector<std::string>& texts = {});
    // The same for an entry whose data could not be decompressed: not a
    // problem of the archive.
    void Note(MessageId id, std::int32_t first, std::int32_t last, std::optional<std::string_view> entry,
              const std::vector<std::int32_t>& numbers = {});

    std::int32_t Problems() const { return problems_; }
    std::int32_t Notes() const { return notes_; }

private:
    void Tell(MessageId id, bool problem, std::int32_t first, std::int32_t last, std::optional<std::string_view> entry,
              const std::vector<std::int32_t>& numbers, const std::vector<std::string>& texts);

    TSpanning& s_;
    std::int32_t problems_ = 0;
    std::int32_t notes_ = 0;
};

// A 64-bit count or offset as decimal text, for a message's %s.
std::string Decimal(std::uint64_t value);

}  // namespace qzs::verify
