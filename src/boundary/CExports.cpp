// The C entry points. They work on the library-wide object and never let
// anything escape to the host.
#include "QuirnZipSpan.h"
#include "boundary/TSpanning.h"

using qzs::TheSpanning;

extern "C" {

// Null paths are accepted here: the operation copies them as empty strings.
QZS_API int32_t QZS_CALL Span(const char* source, const char* target) {
    try {
        return TheSpanning().Span(source, target);
    } catch (...) {
        // Copying the paths can already throw, before the operation's own failure handlers are in
        // place, so this catch keeps the exception from unwinding into a C host.
        return QZS_RESULT_UNKNOWN_ERROR;
    }
}

QZS_API int32_t QZS_CALL UnSpan(const char* source, const char* target) {
    try {
        return TheSpanning().UnSpan(source, target);
    } catch (...) {
        return QZS_RESULT_UNKNOWN_ERROR;
    }
}

QZS_API int32_t QZS_CALL Verify(const char* path) {
    try {
        return TheSpanning().Verify(path);
    } catch (...) {
        return QZS_RESULT_UNKNOWN_ERROR;
    }
}

QZS_API uint8_t QZS_CALL IsLast(const char* path) {
    try {
        return TheSpanning().IsLast(path) ? 1 : 0;
    } catch (...) {
        // An exception gives the same answer as a file that is not the last volume.
        return 0;
    }
}

// The number decides how value is read: as a byte, an integer of 32 or 64 bits, or a text, which
// is copied. Null changes nothing.
QZS_API void QZS_CALL SetProperty(int32_t number, const void* value) {
    try {
        TheSpanning().SetProperty(number, value);
    } catch (...) {
    }
}

QZS_API void QZS_CALL SetCallback(int32_t kind, void* function) {
    TheSpanning().SetCallback(kind, function);
}

}  // extern "C"
