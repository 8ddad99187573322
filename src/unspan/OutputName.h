// The name of the joined archive, and the clearing of that name.
#pragma once

#include <string>

#include "boundary/TSpanning.h"

namespace qzs::unspan {

// Chooses the output's name from the target the caller gave: a directory (or
// an empty target) gets a new temporary name in it; the extension becomes
// ".zip". Existing files at the given name and at the final name go to the
// recycle bin. Raises 367 when no temporary name can be made, and 349 when a
// file at the final name could not be moved out of the way, since creating
// the output would then destroy it beyond recovery.
std::string PrepareOutputName(TSpanning& spanning, std::string target);

}  // namespace qzs::unspan
