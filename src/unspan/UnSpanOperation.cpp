// Placeholder until this subsystem lands.
#include "boundary/TSpanning.h"

namespace qzs {

std::int32_t TSpanning::UnSpanOperation(const std::string&, std::string) { return Guarded([&] { Raise(msg::kNotImplemented); }); }
std::int32_t TSpanning::RemoveExistingFile(const std::string&, bool) { return -1; }

}  // namespace qzs
