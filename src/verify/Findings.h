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
#include <utility>
#include <vector>

#include "boundary/MessageId.h"

namespace qzs {
class TSpanning;
}

namespace qzs::verify {

// Where the entries of a joined archive came from: the volumes of its set
// (counted from 0) that held the entry whose local header lies at an offset
// of the joined archive. A check of a joined archive names those.
class SourceVolumes {
public:
    virtual ~SourceVolumes() = default;
    virtual std::pair<std::int32_t, std::int32_t> Of(std::uint64_t joinedOffset) const = 0;
};

class Findings {
public:
    explicit Findings(TSpanning& spanning, const SourceVolumes* sources = nullptr)
        : s_(spanning), sources_(sources) {}

    // A problem on volumes first to last (counted from 0), in the entry of
    // that name (none: in no entry). The message's text begins with the
    // volumes and, where it has an entry, its name; numbers and texts fill
    // its further placeholders.
    // at: the offset in the archive of the entry's local header (of the
    // bytes, for those of no entry), for naming the volumes of a set that
    // a joined archive came from.
    void Problem(MessageId id, std::int32_t first, std::int32_t last, std::optional<std::string_view> entry,
                 const std::vector<std::int32_t>& numbers = {}, const std::vector<std::string>& texts = {},
                 std::optional<std::uint64_t> at = std::nullopt);
    // The same for an entry whose data could not be decompressed: not a
    // problem of the archive.
    void Note(MessageId id, std::int32_t first, std::int32_t last, std::optional<std::string_view> entry,
              const std::vector<std::int32_t>& numbers = {}, std::optional<std::uint64_t> at = std::nullopt);

    std::int32_t Problems() const { return problems_; }
    std::int32_t Notes() const { return notes_; }

private:
    void Tell(MessageId id, bool problem, std::int32_t first, std::int32_t last, std::optional<std::string_view> entry,
              const std::vector<std::int32_t>& numbers, const std::vector<std::string>& texts,
              std::optional<std::uint64_t> at);

    TSpanning& s_;
    const SourceVolumes* sources_;
    std::int32_t problems_ = 0;
    std::int32_t notes_ = 0;
};

// A 64-bit count or offset as decimal text, for a message's %s.
std::string Decimal(std::uint64_t value);

}  // namespace qzs::verify
