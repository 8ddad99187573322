// The exports' own steps, on a given TSpanning object. The C entry points
// call these on the library-wide object; tests call them on objects backed by
// the simulated platform.
#include <atomic>
#include <cstring>

#include "boundary/TSpanning.h"
#include "zip/EntryTable.h"

namespace qzs {

TSpanning::TSpanning(Platform& platform)
    : system_(platform), arena_(platform), readAhead_(platform, &arena_), platform_(readAhead_), output_(&arena_) {}

TSpanning::~TSpanning() {
    // The system must be done with a batch before its storage goes.
    AbandonSending();
}

void TSpanning::CloseFile(FileHandle& field) {
    if (field == kNoFile) return;
    // Forgotten before it is closed: should the close fail by throwing, the
    // clean-up must not close the same handle again, which may by then
    // belong to another file. Bytes held back for the file go out first; it
    // is closed even when that raises.
    const FileHandle file = field;
    field = kNoFile;
    try {
        if ((output_.Holding() && output_.File() == file) || (sending_ && sending_->file == file)) {
            FlushOutput();
        }
    } catch (...) {
        platform_.Close(file);
        throw;
    }
    platform_.Close(file);
}

namespace {
std::string CopyText(const char* text) { return text == nullptr ? std::string() : text; }
}  // namespace

void TSpanning::ReportRefusal(OperationGate::Claim claim) {
    const MessageId id = claim == OperationGate::Claim::Nested ? msg::kOperationInProgress : msg::kOperationInAnotherThread;
    // Straight to the host: nothing of this call may wait among what the
    // operation in progress holds back, or touch its state.
    BestEffort([&] { DeliverMessage(id, MessageText(id, NotFoundText(id)).c_str()); });
}

template <typename Operation>
std::int32_t TSpanning::Exclusively(Operation&& operation) {
    const OperationGate::Claim claim = gate_.Enter(false);
    if (claim != OperationGate::Claim::Taken) {
        // The host hears no end event: the operation it would end is the
        // one in progress.
        ReportRefusal(claim);
        return QZS_RESULT_FAILED;
    }
    const GateHold hold(gate_, claim);
    return operation();
}

std::int32_t TSpanning::Span(const char* source, const char* target) {
    return Exclusively([&] { return SpanOperation(CopyText(source), CopyText(target)); });
}

std::int32_t TSpanning::UnSpan(const char* source, const char* target) {
    return Exclusively([&] { return UnSpanOperation(CopyText(source), CopyText(target)); });
}

std::int32_t TSpanning::Verify(const char* path) {
    return Exclusively([&] { return VerifyOperation(CopyText(path)); });
}

bool TSpanning::IsLast(const char* path) {
    if (path == nullptr) return false;
    const OperationGate::Claim claim = gate_.Enter(false);
    if (claim == OperationGate::Claim::Taken) {
        const GateHold hold(gate_, claim);
        return TestIsLast(path);
    }
    if (claim == OperationGate::Claim::OtherThread) {
        ReportRefusal(claim);
        return false;
    }
    // From a callback of the operation in progress, whose input file, names
    // and end record must stay as they are: the test runs on an object of
    // its own, straight on the platform, and reports to the same host.
    try {
        TSpanning own(system_);
        own.MessageCallback = std::atomic_ref<QzsMessageCallback>(MessageCallback).load(std::memory_order_acquire);
        return own.TestIsLast(path);
    } catch (...) {
        return false;
    }
}

bool TSpanning::TestIsLast(const char* path) {
    InputName = path;
    EndRecord record;
    bool found = false;
    try {
        found = LocateEndRecord(false, record);
    } catch (...) {
        // The locator answers false instead of raising in this mode; nothing
        // else may escape to the host either.
        found = false;
    }
    CloseFile(InputFile);
    return found;
}

// A setting added here is copied by TakeSettingsOf too.
void TSpanning::SetProperty(std::int32_t number, const void* value) {
    if (value == nullptr) return;
    // Never while another thread's operation may read the settings.
    const OperationGate::Claim claim = gate_.Enter(true);
    if (claim == OperationGate::Claim::OtherThread) {
        ReportRefusal(claim);
        return;
    }
    const GateHold hold(gate_, claim);
    const std::lock_guard<std::mutex> writing(settingsLock_);
    // Hosts need not align what they point to: the numbers are copied out.
    std::int32_t integer = 0;
    std::int64_t wide = 0;
    switch (number) {
        case QZS_PROPERTY_MAX_VOLUME_SIZE:
        case QZS_PROPERTY_FIRST_DISK_RESERVE:
        case QZS_PROPERTY_MIN_FREE_SPACE:
            std::memcpy(&integer, value, sizeof integer);
            break;
        case QZS_PROPERTY_MAX_VOLUME_SIZE_64:
        case QZS_PROPERTY_FIRST_DISK_RESERVE_64:
        case QZS_PROPERTY_MIN_FREE_SPACE_64:
            std::memcpy(&wide, value, sizeof wide);
            break;
        default:
            break;
    }
    const std::uint8_t byte = *static_cast<const std::uint8_t*>(value);
    switch (number) {
        case QZS_PROPERTY_USE_MESSAGE_BOXES:
            UseMessageBoxes = byte != 0;
            break;
        case QZS_PROPERTY_MESSAGE_CAPTION:
            MessageCaption = static_cast<const char*>(value);
            break;
        case QZS_PROPERTY_MAX_VOLUME_SIZE:
            MaxVolumeSize = integer;  // widened with its sign
            break;
        case QZS_PROPERTY_FIRST_DISK_RESERVE:
            FirstDiskReserve = integer;
            break;
        case QZS_PROPERTY_MIN_FREE_SPACE:
            MinFreeSpace = integer;
            break;
        case QZS_PROPERTY_MAX_VOLUME_SIZE_64:
            MaxVolumeSize = wide;
            break;
        case QZS_PROPERTY_FIRST_DISK_RESERVE_64:
            FirstDiskReserve = wide;
            break;
        case QZS_PROPERTY_MIN_FREE_SPACE_64:
            MinFreeSpace = wide;
            break;
        case QZS_PROPERTY_VOLUME_NAMING:
            std::memcpy(&integer, value, sizeof integer);
            if (integer == QZS_NAMING_NUMBERED || integer == QZS_NAMING_SPLIT) VolumeNaming = integer;
            break;
        case QZS_PROPERTY_ERASE_DISKS:
            if (byte != 0) {
                Options |= kOptionEraseDisks;
            } else {
                Options &= static_cast<std::uint16_t>(~kOptionEraseDisks);
            }
            break;
        case QZS_PROPERTY_FLUSH_NUMBERED_VOLUMES:
            FlushNumberedVolumes = byte != 0;
            break;
        case QZS_PROPERTY_VERIFY_JOIN:
            VerifyJoin = byte != 0;
            break;
        case QZS_PROPERTY_VERIFY_VOLUMES:
            VerifyVolumes = byte != 0;
            break;
        default:
            break;
    }
}

namespace {
template <typename Callback>
void Store(Callback& field, void* function) {
    std::atomic_ref<Callback>(field).store(reinterpret_cast<Callback>(function), std::memory_order_release);
}
template <typename Callback>
Callback Load(const Callback& field) {
    return std::atomic_ref<Callback>(const_cast<Callback&>(field)).load(std::memory_order_acquire);
}
}  // namespace

void TSpanning::SetCallback(std::int32_t kind, void* function) {
    switch (kind) {
        case QZS_CALLBACK_PROGRESS:
            Store(ProgressCallback, function);
            break;
        case QZS_CALLBACK_MESSAGE:
            Store(MessageCallback, function);
            break;
        case QZS_CALLBACK_PROMPT:
            Store(PromptCallback, function);
            break;
        case QZS_CALLBACK_PROGRESS_64:
            Store(Progress64Callback, function);
            break;
        case QZS_CALLBACK_VERIFY:
            VerifyCallback = reinterpret_cast<QzsVerifyCallback>(function);
            break;
        default:
            break;
    }
}

void TSpanning::HoldSettings() { settingsLock_.lock(); }

void TSpanning::ReleaseSettings() { settingsLock_.unlock(); }

void TSpanning::TakeSettingsOf(const TSpanning& parent) {
    MessageCaption = parent.MessageCaption;
    UseMessageBoxes = parent.UseMessageBoxes;
    ProgressCallback = Load(parent.ProgressCallback);
    Progress64Callback = Load(parent.Progress64Callback);
    PromptCallback = Load(parent.PromptCallback);
    MessageCallback = Load(parent.MessageCallback);
    Options = parent.Options;
    MaxVolumeSize = parent.MaxVolumeSize;
    FirstDiskReserve = parent.FirstDiskReserve;
    MinFreeSpace = parent.MinFreeSpace;
    UseRecycleBin = parent.UseRecycleBin;
    FlushNumberedVolumes = parent.FlushNumberedVolumes;
    PieceByPiece = parent.PieceByPiece;
}

}  // namespace qzs
