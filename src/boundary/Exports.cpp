// The exports' own steps, on a given TSpanning object. The C entry points
// call these on the library-wide object; tests call them on objects backed by
// the simulated platform.
#include <cstring>

#include "boundary/TSpanning.h"
#include "zip/EntryTable.h"

namespace qzs {

TSpanning::TSpanning(Platform& platform)
    : arena_(platform), readAhead_(platform, &arena_), platform_(readAhead_), output_(&arena_) {}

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

std::int32_t TSpanning::Span(const char* source, const char* target) {
    return SpanOperation(CopyText(source), CopyText(target));
}

std::int32_t TSpanning::UnSpan(const char* source, const char* target) {
    return UnSpanOperation(CopyText(source), CopyText(target));
}

bool TSpanning::IsLast(const char* path) {
    if (path == nullptr) return false;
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

void TSpanning::SetProperty(std::int32_t number, const void* value) {
    if (value == nullptr) return;
    std::int32_t integer = 0;
    if (number >= 3 && number <= 5) std::memcpy(&integer, value, sizeof integer);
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
        default:
            break;
    }
}

void TSpanning::SetCallback(std::int32_t kind, void* function) {
    switch (kind) {
        case QZS_CALLBACK_PROGRESS:
            ProgressCallback = reinterpret_cast<QzsProgressCallback>(function);
            break;
        case QZS_CALLBACK_MESSAGE:
            MessageCallback = reinterpret_cast<QzsMessageCallback>(function);
            break;
        case QZS_CALLBACK_PROMPT:
            PromptCallback = reinterpret_cast<QzsPromptCallback>(function);
            break;
        default:
            break;
    }
}

}  // namespace qzs
