// Placeholder until this subsystem lands.
#include "boundary/TSpanning.h"

namespace qzs {

std::int32_t TSpanning::SpanOperation(const std::string&, const std::string&) { return Guarded([&] { Raise(msg::kNotImplemented); }); }

}  // namespace qzs
