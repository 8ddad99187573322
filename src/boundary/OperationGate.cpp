#include "boundary/OperationGate.h"

#include <thread>

namespace qzs {

namespace {

constexpr std::uintptr_t kMomentary = 1;

// A number for the calling thread, never 0 and even: the address of an
// object each thread has its own of, which no two live threads share.
std::uintptr_t ThisThread() noexcept {
    alignas(2) static thread_local char mark = 0;
    return reinterpret_cast<std::uintptr_t>(&mark);
}

}  // namespace

OperationGate::Claim OperationGate::Enter(bool momentary) noexcept {
    const std::uintptr_t me = ThisThread();
    const std::uintptr_t claim = momentary ? me | kMomentary : me;
    for (;;) {
        std::uintptr_t held = 0;
        if (holder_.compare_exchange_strong(held, claim, std::memory_order_acquire)) return Claim::Taken;
        // A momentary hold is never this thread's own: nothing is called
        // while a setting is written.
        if (held == me) return Claim::Nested;
        if ((held & kMomentary) == 0) return Claim::OtherThread;
        std::this_thread::yield();
    }
}

void OperationGate::Leave() noexcept { holder_.store(0, std::memory_order_release); }

}  // namespace qzs
