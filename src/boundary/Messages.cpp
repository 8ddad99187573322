// Message texts, the two ways of reporting a failure, and the dispatcher
// through which every report and status text reaches the host.
#include <atomic>

#include "boundary/TSpanning.h"

namespace qzs {

std::string TSpanning::MessageText(MessageId id, const std::string& defaultText) {
    std::string text = platform_.LoadString(id);
    return text.empty() ? defaultText : text;
}

void TSpanning::DoMessage(std::int32_t code, const std::string& text) {
    if (HoldingOutput()) {
        output_.AddMessage(code, text);
        return;
    }
    DeliverMessage(code, text.c_str());
}

void TSpanning::DeliverMessage(std::int32_t code, const char* text) {
    // Read afresh at every call: a callback may be replaced from inside one.
    if (const QzsMessageCallback callback = std::atomic_ref<QzsMessageCallback>(MessageCallback).load(std::memory_order_acquire)) {
        callback(code, text);
    }
}

void TSpanning::ReportException(const ExceptionSpanning& e) { DoMessage(e.Id(), e.Message()); }

void TSpanning::ReportError(MessageId id, const std::string& detail) {
    DoMessage(id, MessageText(id, NotFoundText(id)) + detail);
}

std::int32_t TSpanning::ReportOtherFailure(MessageId id, std::int32_t result) {
    try {
        FlushOutput();
    } catch (const ExceptionSpanning& e) {
        ReportException(e);
        return QZS_RESULT_FAILED;
    } catch (...) {
        // The flush failed in another way: nothing is held back any more,
        // and the first failure is the one to report.
    }
    ReportError(id, "");
    return result;
}

// Whatever is held back happened before the failure: it goes out first, and
// a failed write or a cancel among it is what the operation raises instead.
void TSpanning::Raise(MessageId id) {
    FlushOutput();
    throw ExceptionSpanning(platform_, id);
}

void TSpanning::Raise(MessageId id, std::int32_t number) {
    FlushOutput();
    throw ExceptionSpanning(platform_, id, number);
}

void TSpanning::Raise(MessageId id, const std::string& text) {
    FlushOutput();
    throw ExceptionSpanning(platform_, id, text);
}

void TSpanning::Raise(MessageId id, const std::vector<std::string>& texts) {
    FlushOutput();
    throw ExceptionSpanning(platform_, id, texts);
}

}  // namespace qzs
