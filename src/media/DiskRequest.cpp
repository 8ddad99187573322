// Placeholder until this subsystem lands.
#include "boundary/TSpanning.h"

namespace qzs {

std::uint32_t TSpanning::RequestVolume() { Raise(msg::kNotImplemented); }
bool TSpanning::IdentifyVolume(std::uint32_t) { return false; }

}  // namespace qzs
