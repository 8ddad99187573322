// Test programs run with HOME and XDG_DATA_HOME pointing at a directory of
// their own, made when the test program starts and removed when it ends, so
// that nothing a test sends to the trash reaches the real user's trash.
#pragma once

#include <string>

namespace qzs::test {

// The private home; its trash is TestHome() + "/data/Trash".
const std::string& TestHome();

}  // namespace qzs::test
