// Stands in for a host program: registers the three callbacks on a
// TSpanning object, records every call in order, and answers questions from
// a script. Only one recorder is active at a time (callbacks are plain C
// function pointers, so they find the recorder through a global).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "boundary/TSpanning.h"

namespace qzs::test {

struct ProgressEvent {
    std::int32_t code;  // kind + 1, as the host receives it
    std::string text;
    std::int32_t number;
};

struct MessageEvent {
    std::int32_t code;
    std::string text;
};

struct PromptEvent {
    std::int32_t kind;
    std::int32_t number;
    std::int32_t total;
    std::optional<std::string> text;  // nullopt for a null text
};

struct FindingEvent {
    std::int32_t code;
    std::int32_t volume;
    std::optional<std::string> entry;  // nullopt for a null entry
    std::string text;
};

// One entry of the combined call log, in the order the calls were made.
struct LoggedCall {
    enum class Kind { Progress, Message, Prompt, Finding } kind;
    std::size_t index;  // into the matching vector
};

class HostRecorder {
public:
    // Registers all three callbacks on spanning (SetCallback 1, 2, 3).
    explicit HostRecorder(TSpanning& spanning);
    ~HostRecorder();

    std::vector<ProgressEvent> progress;
    std::vector<MessageEvent> messages;
    std::vector<PromptEvent> prompts;
    std::vector<FindingEvent> findings;
    std::vector<LoggedCall> log;

    // Registers the verification callback (kind 5) as well: what a check
    // finds then comes to findings alone.
    void RecordFindings();

    // Decides the cancel flag of each progress event (default: never cancel).
    std::function<std::uint8_t(const ProgressEvent&)> cancelWhen;
    // Answers each question (default: -1, as a host that answers nothing).
    std::function<std::int32_t(const PromptEvent&)> answer;
    // Called with each message once it is recorded (default: nothing).
    std::function<void(const MessageEvent&)> onMessage;

    // Only the messages with a non-zero code (error reports).
    std::vector<MessageEvent> Errors() const;
    // Sum of the numbers of the events with this code.
    std::int64_t SumOf(std::int32_t code) const;
    // The codes of all progress events, in order.
    std::vector<std::int32_t> ProgressCodes() const;

private:
    static void QZS_CALL OnProgress(std::int32_t code, const char* text, std::int32_t number,
                                    std::uint8_t* cancel);
    static void QZS_CALL OnMessage(std::int32_t code, const char* text);
    static std::int32_t QZS_CALL OnPrompt(std::int32_t kind, std::int32_t number,
                                          std::int32_t total, const char* text);
    static void QZS_CALL OnFinding(std::int32_t code, std::int32_t volume, const char* entry,
                                   const char* text);
    static HostRecorder* active_;
    TSpanning& spanning_;
};

}  // namespace qzs::test
