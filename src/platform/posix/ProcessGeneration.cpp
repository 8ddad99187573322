/*
 * Tells a process from the one it was forked from, by a counter that a pthread_atfork handler
 * raises in each new child.
 */
#include "platform/posix/ProcessGeneration.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace qzs::posix {

namespace {

std::atomic<long> gForksSinceLoad{0};

void CountForkInChild() { gForksSinceLoad.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

long ProcessGeneration() {
    static const bool counting = ::pthread_atfork(nullptr, nullptr, CountForkInChild) == 0;
    // Negated, so it cannot equal a count, which starts at zero.
    if (!counting) return -static_cast<long>(::getpid());
    return gForksSinceLoad.load(std::memory_order_relaxed);
}

}  // namespace qzs::posix
