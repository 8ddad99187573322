// The last look at UnSpan's joined archive before it takes the target's
// name. Nothing is checked yet.
#include "boundary/TSpanning.h"

namespace qzs {

void TSpanning::CheckJoined(const std::string& /*joined*/) {}

}  // namespace qzs
