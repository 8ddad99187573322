// Placeholder until this subsystem lands.
#include "boundary/TSpanning.h"

namespace qzs {

void TSpanning::WriteToVolumes(const std::uint8_t*, std::int32_t, std::int32_t) { Raise(msg::kNotImplemented); }
void TSpanning::CopyToVolumes(std::uint8_t*, std::int32_t, MessageId) { Raise(msg::kNotImplemented); }
void TSpanning::OpenVolume() { Raise(msg::kNotImplemented); }
void TSpanning::FinishVolume() {}

}  // namespace qzs
