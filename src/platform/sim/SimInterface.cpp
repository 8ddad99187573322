// The user interface of the simulated machine: message boxes, cursor and
// message-loop calls are recorded, strings come from an editable table.
#include "platform/sim/SimPlatform.h"

#include "platform/sim/SimState.h"

namespace qzs::sim {

std::int32_t SimPlatform::MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
    if (onCall) onCall("MessageBox");
    boxes.push_back({text, caption, style});
    return boxAnswer ? boxAnswer(boxes.back()) : 0;
}

void SimPlatform::ProcessMessages() {
    if (onCall) onCall("ProcessMessages");
    ++processMessagesCalls;
}

void SimPlatform::SetCursor(Cursor cursor) {
    if (onCall) onCall("SetCursor");
    cursorChanges.push_back(cursor);
}

std::string SimPlatform::LoadString(std::int32_t id) {
    if (onCall) onCall("LoadString");
    auto it = state_->strings.find(id);
    return it == state_->strings.end() ? std::string() : it->second;
}

void SimPlatform::RemoveString(std::int32_t id) { state_->strings.erase(id); }

void SimPlatform::SetString(std::int32_t id, const std::string& text) { state_->strings[id] = text; }

}  // namespace qzs::sim
