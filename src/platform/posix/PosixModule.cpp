// The library-wide TSpanning object of libQuirnZipSpan.so, on the POSIX
// platform. Both are made while the library is being loaded, before a host
// can call any export, and are never destroyed: a host may still call in
// while other libraries are being unloaded at exit.
#include "boundary/TSpanning.h"
#include "platform/posix/PosixPlatform.h"

namespace qzs {

TSpanning& TheSpanning() {
    static TSpanning* const spanning = new TSpanning(*new posix::PosixPlatform());
    return *spanning;
}

namespace {
// Creates the object at load time rather than at the first call.
[[maybe_unused]] TSpanning& gCreatedAtLoad = TheSpanning();
}  // namespace

}  // namespace qzs
