// Placeholder until this subsystem lands.
#include "boundary/TSpanning.h"

namespace qzs {

void TSpanning::SwitchVolume(std::int32_t) { Raise(msg::kNotImplemented); }
void TSpanning::WriteOutput(const std::uint8_t*, std::int32_t, bool, MessageId) { Raise(msg::kNotImplemented); }
void TSpanning::CopySpanned(std::uint8_t*, std::int32_t, bool, MessageId) { Raise(msg::kNotImplemented); }

}  // namespace qzs
