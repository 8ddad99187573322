// Placeholder until this subsystem lands.
#include "boundary/TSpanning.h"

namespace qzs {

void TSpanning::QueryDiskSpace(int) {}
bool TSpanning::CheckDrive() { return false; }

}  // namespace qzs
