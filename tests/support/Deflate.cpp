/*
 * Compresses test data in one zlib call and wraps it as a ZIP entry.
 */
#include "Deflate.h"

#include <zlib.h>

#include <stdexcept>

namespace qzs::test {

Bytes RawDeflate(const Bytes& data, int level) {
    z_stream z{};
    // The negative window size asks zlib for bare deflate data, without the zlib header and
    // checksum.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // A buffer of deflateBound bytes lets the single Z_FINISH call below reach Z_STREAM_END.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

ZipEntrySpec Deflated(const std::string& name, Bytes data) {
    ZipEntrySpec e;
    e.name = name;
    e.method = 8;
    e.packed = RawDeflate(data);
    // Moved only after RawDeflate has read it.
    e.data = std::move(data);
    return e;
}

}  // namespace qzs::test
