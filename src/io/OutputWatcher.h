// Something that sees the bytes of an output file as they are handed to the
// system: the very bytes a write or a write begun in the background is
// given, in the order of the file, each once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qzs {

class OutputWatcher {
public:
    virtual ~OutputWatcher() = default;
    // count bytes at data go to the file at position at (-1 when the
    // position is not known: after the bytes handed over before). Must not
    // throw: a watcher that cannot follow gives up watching.
    virtual void Sent(std::int64_t at, const std::uint8_t* data, std::size_t count) noexcept = 0;
};

}  // namespace qzs
