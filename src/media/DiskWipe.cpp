// Placeholder until this subsystem lands.
#include "boundary/TSpanning.h"

namespace qzs {

std::int32_t TSpanning::WipeDisk() { return -1; }
std::int32_t TSpanning::WipeDirectory(const std::string&) { return -1; }

}  // namespace qzs
