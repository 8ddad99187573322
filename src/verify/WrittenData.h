// The data of the entries of an archive being written, checked from the very
// bytes that are handed to the system for its file, as they go by: the check
// of a joined archive then need not read the data back.
//
// The writer says beforehand where each entry's data will lie in the file,
// how it is stored and how large it should come out; the bytes are then
// checked as DataCheck checks them (stored data taken as it stands, deflated
// data inflated, bounded by the declared size) as they are handed over. What
// this gives is keyed by the place, the length, the method and the declared
// size: the check of the finished file takes a result only where all four
// are what the file's own records say, and reads and checks the data itself
// wherever they are not, or where no result was made (bytes that could not
// be placed, or no memory for the inflater or the results).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "io/OutputWatcher.h"
#include "verify/DataCheck.h"

namespace qzs::verify {

class WrittenData final : public OutputWatcher {
public:
    // entries: how many entries the archive will have, for the room of the
    // results (a guess; more are taken).
    explicit WrittenData(std::size_t entries) noexcept;
    WrittenData(const WrittenData&) = delete;
    WrittenData& operator=(const WrittenData&) = delete;

    // The data of the next entry will go out at [at, at + length) of the
    // file, stored or deflated (method), and should come to declaredSize
    // bytes. Entries are told of in the order of their data, each before
    // any of its bytes is handed over. Others than stored and deflated
    // data, and empty data, are not checked here.
    void Expect(std::uint64_t at, std::uint64_t length, std::uint16_t method, std::uint64_t declaredSize) noexcept;

    void Sent(std::int64_t at, const std::uint8_t* data, std::size_t count) noexcept override;

    // Every byte has been handed over: nothing more is taken, and the
    // inflater's memory goes.
    void Finish() noexcept;

    // The bytes handed over in all: where the file should end.
    std::uint64_t BytesSent() const { return sent_; }

    // After Finish: what the data at [at, at + length) came to, checked as
    // method with declaredSize; none when it was not checked so.
    std::optional<DataCheck::Result> Find(std::uint64_t at, std::uint64_t length, std::uint16_t method,
                                          std::uint64_t declaredSize) const;

private:
    struct Expected {
        std::uint64_t at;
        std::uint64_t length;
        std::uint64_t declared;
        std::uint16_t method;
    };
    // One for every entry of an archive: kept small.
    struct Checked {
        std::uint64_t at;
        std::uint64_t length;
        std::uint64_t declared;
        std::uint64_t size;
        std::uint32_t crc;
        std::uint16_t method;
        DataCheck::Outcome outcome;
    };

    void TakeBytes(const std::uint8_t* data, std::size_t count);
    // Gives up: nothing more is checked here, and no result is given.
    void GiveUp() noexcept { givenUp_ = true; }

    std::uint64_t sent_ = 0;
    bool givenUp_ = false;
    bool finished_ = false;

    std::vector<Expected> pending_;  // told of, not yet begun, from pendingFrom_
    std::size_t pendingFrom_ = 0;
    bool inEntry_ = false;           // the data of current_ is being taken
    Expected current_{};
    bool wanting_ = false;           // the check wants more of its bytes
    std::uint64_t given_ = 0;        // of them given to the check
    std::uint64_t position_ = 0;     // of the next byte handed over
    std::optional<DataCheck> data_;  // made for the first entry, gone once finished
    std::vector<Checked> checked_;   // in the order of the places
};

}  // namespace qzs::verify
