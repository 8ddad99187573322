// Where each entry of a joined archive came from in its set, so that the
// check of the joined archive names the set's volumes, where the problem
// lies, rather than the joined archive's one.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "io/PageArena.h"
#include "verify/Findings.h"

namespace qzs::verify {

class JoinSources final : public SourceVolumes {
public:
    explicit JoinSources(PageArena* arena) : copied_(ArenaAllocator<Copied>(arena)) {}

    // Room for the headers of that many entries, taken at once: a table
    // grown step by step leaves the room of its earlier steps behind.
    void Reserve(std::size_t entries) { copied_.reserve(entries); }
    // The join copied the local header at offset of volume to joinedOffset
    // of the joined archive; headers are noted in the order of the copy.
    void Note(std::uint64_t joinedOffset, std::uint32_t volume, std::uint64_t offset) {
        copied_.push_back({joinedOffset, offset, volume});
    }
    // Where the set's central directory begins, after the last entry's bytes.
    void DirectoryAt(std::uint32_t volume, std::uint64_t offset) { directory_ = {0, offset, volume}; }

    std::pair<std::int32_t, std::int32_t> Of(std::uint64_t joinedOffset) const override;

private:
    struct Copied {
        std::uint64_t joined;
        std::uint64_t offset;
        std::uint32_t volume;
    };
    std::vector<Copied, ArenaAllocator<Copied>> copied_;
    Copied directory_{0, 0, 0};
};

}  // namespace qzs::verify
