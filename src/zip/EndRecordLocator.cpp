// Placeholder until this subsystem lands.
#include "boundary/TSpanning.h"

namespace qzs {

bool TSpanning::LocateEndRecord(bool raise, EndRecord&) { if (raise) Raise(msg::kNotImplemented); return false; }

}  // namespace qzs
