// Which process this is, for state that must not cross a fork (a writer
// thread, a descriptor whose file position the parent shares).
#pragma once

namespace qzs::posix {

// A number that changes in every child a fork makes. A fork counter kept by
// a child handler costs nothing to ask, where getpid() is a system call
// every time (glibc keeps no copy); only when the handler cannot be
// registered does the process id stand in.
long ProcessGeneration();

}  // namespace qzs::posix
