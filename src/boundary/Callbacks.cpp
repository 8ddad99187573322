// Dispatchers of the progress and question callbacks, and the rule by which
// a question is asked: a task-modal message box, or the host's callback.
#include <atomic>
#include <limits>

#include "boundary/TSpanning.h"
#include "zip/EntryTable.h"

namespace qzs {

std::uint8_t TSpanning::DoProgress(std::int8_t kind, std::int64_t number,
                                   const std::string& text) {
    // The caller looks at the flag itself: the event cannot wait.
    FlushOutput();
    return DeliverProgress(kind, number, text.c_str());
}

bool TSpanning::Cancelled(std::int8_t kind, std::int64_t number, const std::string& text) {
    if (HoldingOutput()) {
        output_.AddProgress(kind, number, text, true);
        return false;
    }
    return DeliverProgress(kind, number, text.c_str()) == 1;
}

bool TSpanning::StatusThenCancelled(const std::string& status, const EntryInfo& row,
                                    std::int8_t kind, std::int64_t number) {
    // Held, the two notices share one text: the name ends the status text,
    // written straight into the batch. The host reads each up to its first
    // NUL, so a NUL in the status cuts both exactly where it would cut them
    // apart.
    if (HoldingOutput()) {
        EntryTable::WriteDisplayNameOf(
            row, output_.AddMessageAndProgress(0, status, EntryTable::DisplayLengthOf(row), kind, number));
        return false;
    }
    std::string name;
    EntryTable::AppendDisplayNameOf(row, name);
    DoMessage(0, status + name);
    return Cancelled(kind, number, name);
}

std::uint8_t TSpanning::DeliverProgress(std::int8_t kind, std::int64_t number, const char* text) {
    std::uint8_t cancel = 0;
    if (kind < kProgressEntry || kind > kProgressFileErased) return cancel;
    // The 64-bit callback, where the host registered one, takes every event.
    if (const QzsProgress64Callback wide =
            std::atomic_ref<QzsProgress64Callback>(Progress64Callback).load(std::memory_order_acquire)) {
        wide(kind + 1, text, number, &cancel);
        return cancel;
    }
    const QzsProgressCallback callback = std::atomic_ref<QzsProgressCallback>(ProgressCallback).load(std::memory_order_acquire);
    if (callback != nullptr) {
        // A figure beyond the 32-bit number (the bytes of a job of 2 GiB or
        // more) reaches it as the largest it can hold.
        const std::int32_t shown = number > std::numeric_limits<std::int32_t>::max()
                                       ? std::numeric_limits<std::int32_t>::max()
                                       : static_cast<std::int32_t>(number);
        callback(kind + 1, text, shown, &cancel);
    }
    return cancel;
}

std::int32_t TSpanning::DoPrompt(std::int32_t kind, std::int32_t number, std::int32_t total,
                                 const char* text) {
    // A question comes after everything the host was to hear before it.
    FlushOutput();
    if (const QzsPromptCallback callback = std::atomic_ref<QzsPromptCallback>(PromptCallback).load(std::memory_order_acquire)) {
        return callback(kind, number, total, text);
    }
    return -1;
}

std::int32_t TSpanning::Ask(std::int32_t kind, std::int32_t number, std::int32_t total,
                            const char* promptText, const std::string& boxText,
                            const std::string& caption, std::uint32_t style) {
    FlushOutput();
    if (UseMessageBoxes) return platform_.MessageBox(boxText, caption, style | kMbTaskModal);
    return DoPrompt(kind, number, total, promptText);
}

}  // namespace qzs
