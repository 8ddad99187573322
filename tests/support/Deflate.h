// Deflated entries for the archives the tests build: the data compressed as
// raw deflate (what ZIP's method 8 holds) with zlib, which the library
// itself uses to inflate it.
#pragma once

#include <string>

#include "ZipBuilder.h"

namespace qzs::test {

// data as a raw deflate stream, at zlib's level (1 fastest, 9 smallest).
Bytes RawDeflate(const Bytes& data, int level = 6);

// An entry whose data is held deflated.
ZipEntrySpec Deflated(const std::string& name, Bytes data);

}  // namespace qzs::test
