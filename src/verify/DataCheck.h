// The data of one entry, checked as it is read: stored data is taken as it
// stands, deflated data is inflated, and the CRC-32 and the length of what
// comes out are worked out. Whatever an entry holds, the check needs no more
// memory than one output buffer and the inflater's window, and inflating
// stops as soon as the output outgrows the size that the entry declares: an
// entry that inflates far past its claim (a "zip bomb") costs no more than
// its declared size in work before it is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qzs::verify {

// The methods whose data the check can take: stored and deflated.
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

class DataCheck {
public:
    DataCheck();
    ~DataCheck();
    DataCheck(const DataCheck&) = delete;
    DataCheck& operator=(const DataCheck&) = delete;

    // Starts an entry whose uncompressed data should be declaredSize bytes:
    // stored (deflated false) or deflated.
    void Begin(bool deflated, std::uint64_t declaredSize);

    // The next count bytes of the entry's data, as stored in the archive.
    // False once no more are wanted: the deflate stream has ended, or the
    // data is already known to be bad. Raises std::bad_alloc when the
    // inflater has no memory.
    bool Take(const std::uint8_t* data, std::size_t count);

    enum class Outcome : std::uint8_t {
        Complete,      // the data came to its end where it should; compare crc and size
        TooLong,       // it inflates to more than the declared size: refused
        Damaged,       // not a valid deflate stream, cut short, or ending before its data does
    };
    struct Result {
        Outcome outcome = Outcome::Complete;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;  // bytes of uncompressed data worked out
    };
    // After the last byte was taken, or once Take wanted no more; bytesLeft
    // tells whether some of the entry's data was not taken then.
    Result End(bool bytesLeft);

    // Bytes of uncompressed data produced so far in this entry.
    std::uint64_t Produced() const { return produced_; }

private:
    bool Inflate(const std::uint8_t* data, std::size_t count);

    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
    bool deflated_ = false;
    bool ended_ = false;   // the deflate stream reached its end
    bool failed_ = false;  // Outcome is decided: TooLong or Damaged
    Outcome failure_ = Outcome::Complete;
    std::uint64_t declared_ = 0;
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
};

}  // namespace qzs::verify
