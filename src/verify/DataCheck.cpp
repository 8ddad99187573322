#include "verify/DataCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "verify/Crc32.h"

namespace qzs::verify {

namespace {
// Output goes through a buffer of this size and is gone once its CRC is
// taken: large enough that the inflater runs its fast loop, small enough to
// stay in the cache while the CRC reads it back.
constexpr std::size_t kOutputSize = 256 * 1024;
// zlib counts a call's bytes in its own 32-bit type.
constexpr std::size_t kLargestInput = std::size_t{1} << 30;
}  // namespace

// The zlib stream, set up once and reset for each deflated entry.
struct DataCheck::Inflater {
    z_stream stream{};
    bool initialised = false;
    std::vector<std::uint8_t> output;

    ~Inflater() {
        if (initialised) inflateEnd(&stream);
    }
    void Reset() {
        if (output.empty()) output.resize(kOutputSize);
        if (!initialised) {
            // Raw deflate, as ZIP entries hold it: no zlib header or trailer,
            // and the largest window, which any deflate stream may use.
            const int result = inflateInit2(&stream, -MAX_WBITS);
            if (result == Z_MEM_ERROR) throw std::bad_alloc();
            if (result != Z_OK) throw std::logic_error("zlib refused its own settings");
            initialised = true;
        } else if (inflateReset(&stream) != Z_OK) {
            throw std::logic_error("zlib could not reset its stream");
        }
    }
};

DataCheck::DataCheck() = default;
DataCheck::~DataCheck() = default;

void DataCheck::Begin(bool deflated, std::uint64_t declaredSize) {
    deflated_ = deflated;
    ended_ = false;
    failed_ = false;
    failure_ = Outcome::Complete;
    declared_ = declaredSize;
    produced_ = 0;
    crc_ = 0;
    if (deflated_) {
        if (!inflater_) inflater_ = std::make_unique<Inflater>();
        inflater_->Reset();
    }
}

bool DataCheck::Take(const std::uint8_t* data, std::size_t count) {
    if (failed_ || ended_) return false;
    if (!deflated_) {
        crc_ = UpdateCrc32(crc_, data, count);
        produced_ += count;
        return true;
    }
    while (count > 0) {
        const std::size_t part = std::min(count, kLargestInput);
        if (!Inflate(data, part)) return false;
        data += part;
        count -= part;
    }
    return true;
}

bool DataCheck::Inflate(const std::uint8_t* data, std::size_t count) {
    z_stream& z = inflater_->stream;
    std::uint8_t* const out = inflater_->output.data();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(count);
    for (;;) {
        // Room for one byte more than the entry may still give: the byte
        // that proves it too long, after which nothing more is inflated.
        const std::uint64_t allowed = declared_ - produced_;
        const std::size_t room =
            allowed >= kOutputSize ? kOutputSize : static_cast<std::size_t>(allowed) + 1;
        z.next_out = out;
        z.avail_out = static_cast<uInt>(room);
        const int result = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = room - z.avail_out;
        if (got > 0) {
            produced_ += got;
            if (produced_ > declared_) {
                failed_ = true;
                failure_ = Outcome::TooLong;
                return false;
            }
            crc_ = UpdateCrc32(crc_, out, got);
        }
        switch (result) {
            case Z_STREAM_END:
                ended_ = true;
                if (z.avail_in != 0) {
                    failed_ = true;
                    failure_ = Outcome::Damaged;
                }
                return false;
            case Z_OK:
                break;
            case Z_BUF_ERROR:
                // No progress was possible: all input is used up and the
                // stream wants more.
                if (z.avail_in == 0) return true;
                failed_ = true;
                failure_ = Outcome::Damaged;
                return false;
            case Z_MEM_ERROR:
                throw std::bad_alloc();
            default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
                failed_ = true;
                failure_ = Outcome::Damaged;
                return false;
        }
        // All input taken, and the output not full: nothing more comes of it.
        if (z.avail_in == 0 && z.avail_out != 0) return true;
    }
}

DataCheck::Result DataCheck::End(bool bytesLeft) {
    Result result;
    result.crc = crc_;
    result.size = produced_;
    if (failed_) {
        result.outcome = failure_;
    } else if (deflated_ && (!ended_ || bytesLeft)) {
        // The data ended inside the deflate stream, or the stream before
        // the data: bytes after its end belong to no stream.
        result.outcome = Outcome::Damaged;
    }
    return result;
}

}  // namespace qzs::verify
