// Who is using a TSpanning object at the moment. An operation (Span, UnSpan,
// IsLast) holds it from start to end on one thread, and its callbacks run on
// that thread: a call that finds the gate held by its own thread comes from
// one of those callbacks, and one that finds it held by another thread
// overlaps that thread's call. Writing a setting holds it for a moment only,
// so that a setting never changes under another thread's operation.
#pragma once

#include <atomic>
#include <cstdint>

namespace qzs {

class OperationGate {
public:
    enum class Claim {
        Taken,        // the caller holds the gate now, and must Leave it
        Nested,       // this thread holds it already: a call from a callback
        OtherThread,  // an operation of another thread holds it
    };

    // Claims the gate for an operation, or for a moment (to write a
    // setting). Another thread's momentary hold is waited out; an
    // operation's never is.
    Claim Enter(bool momentary) noexcept;
    void Leave() noexcept;

private:
    // The holder's thread, 0 when free; a momentary hold is marked in the
    // lowest bit.
    std::atomic<std::uintptr_t> holder_{0};
};

// Holds a gate taken by Enter until the end of the scope.
class GateHold {
public:
    GateHold(OperationGate& gate, OperationGate::Claim claim) noexcept
        : gate_(claim == OperationGate::Claim::Taken ? &gate : nullptr) {}
    ~GateHold() {
        if (gate_ != nullptr) gate_->Leave();
    }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

private:
    OperationGate* gate_;
};

}  // namespace qzs
