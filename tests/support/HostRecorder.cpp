/*
 * Records what a TSpanning object reports to its host, so that tests can inspect it afterwards.
 * The callbacks are static and carry no pointer to a recorder, so they find theirs through the
 * shared active_ pointer. Each appends the event to the list of its kind and then an index to the
 * common log, which keeps the order across the lists.
 */
#include "HostRecorder.h"

namespace qzs::test {

HostRecorder* HostRecorder::active_ = nullptr;

HostRecorder::HostRecorder(TSpanning& spanning) : spanning_(spanning) {
    // The recorder built last receives the events of all callbacks.
    active_ = this;
    spanning_.SetCallback(QZS_CALLBACK_PROGRESS, reinterpret_cast<void*>(&OnProgress));
    spanning_.SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage));
    spanning_.SetCallback(QZS_CALLBACK_PROMPT, reinterpret_cast<void*>(&OnPrompt));
}

HostRecorder::~HostRecorder() {
    spanning_.SetCallback(QZS_CALLBACK_PROGRESS, nullptr);
    spanning_.SetCallback(QZS_CALLBACK_MESSAGE, nullptr);
    spanning_.SetCallback(QZS_CALLBACK_PROMPT, nullptr);
    spanning_.SetCallback(QZS_CALLBACK_VERIFY, nullptr);
    // A newer recorder may have taken over, and must not be cut off when an older one goes.
    if (active_ == this) active_ = nullptr;
}

// Findings are recorded only after this call, as the constructor leaves the verify callback unset.
void HostRecorder::RecordFindings() {
    spanning_.SetCallback(QZS_CALLBACK_VERIFY, reinterpret_cast<void*>(&OnFinding));
}

void QZS_CALL HostRecorder::OnFinding(std::int32_t code, std::int32_t volume, const char* entry,
                                      const char* text) {
    HostRecorder* self = active_;
    if (self == nullptr) return;
    // A missing entry name stays distinct from an empty one, while a missing text becomes empty.
    self->findings.push_back({code, volume, entry ? std::optional<std::string>(entry) : std::nullopt,
                              text ? text : ""});
    self->log.push_back({LoggedCall::Kind::Finding, self->findings.size() - 1});
}

void QZS_CALL HostRecorder::OnProgress(std::int32_t code, const char* text, std::int32_t number,
                                       std::uint8_t* cancel) {
    HostRecorder* self = active_;
    if (self == nullptr) return;
    self->progress.push_back({code, text ? text : "", number});
    self->log.push_back({LoggedCall::Kind::Progress, self->progress.size() - 1});
    // Without a cancelWhen function the caller's flag is left untouched.
    if (self->cancelWhen) *cancel = self->cancelWhen(self->progress.back());
}

void QZS_CALL HostRecorder::OnMessage(std::int32_t code, const char* text) {
    HostRecorder* self = active_;
    if (self == nullptr) return;
    self->messages.push_back({code, text ? text : ""});
    self->log.push_back({LoggedCall::Kind::Message, self->messages.size() - 1});
    // The handler gets a copy, which stays valid if further messages make the list grow meanwhile.
    if (self->onMessage) self->onMessage(MessageEvent(self->messages.back()));
}

std::int32_t QZS_CALL HostRecorder::OnPrompt(std::int32_t kind, std::int32_t number,
                                             std::int32_t total, const char* text) {
    HostRecorder* self = active_;
    if (self == nullptr) return -1;
    PromptEvent e{kind, number, total, text ? std::optional<std::string>(text) : std::nullopt};
    self->prompts.push_back(e);
    self->log.push_back({LoggedCall::Kind::Prompt, self->prompts.size() - 1});
    // Also -1 when the test supplied no answer function, as when no recorder is active.
    return self->answer ? self->answer(e) : -1;
}

std::vector<MessageEvent> HostRecorder::Errors() const {
    std::vector<MessageEvent> out;
    for (const auto& m : messages) {
        if (m.code != 0) out.push_back(m);
    }
    return out;
}

// Summed in 64 bits, since many 32-bit byte counts together can exceed 32 bits.
std::int64_t HostRecorder::SumOf(std::int32_t code) const {
    std::int64_t sum = 0;
    for (const auto& p : progress) {
        if (p.code == code) sum += p.number;
    }
    return sum;
}

std::vector<std::int32_t> HostRecorder::ProgressCodes() const {
    std::vector<std::int32_t> out;
    for (const auto& p : progress) out.push_back(p.code);
    return out;
}

}  // namespace qzs::test
