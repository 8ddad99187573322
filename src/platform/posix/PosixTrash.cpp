// Deleting through the "shell": to the freedesktop.org trash, where the
// desktop's file manager can restore it, or for good.
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/PosixPlatform.h"

namespace qzs::posix {

namespace {

// GIO's answer, or -1 with errorCode set. Where a filesystem has no trash
// (G_IO_ERROR_NOT_SUPPORTED), *noTrash is set instead.
int MoveToTrash(const std::string& path, bool& noTrash) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return 0;
    noTrash = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    const int code = error != nullptr && error->code != 0 ? error->code : -1;
    if (error != nullptr) g_error_free(error);
    return code;
}

}  // namespace

std::int32_t PosixPlatform::ShellDelete(const std::string& path, bool toRecycleBin) {
    if (toRecycleBin) {
        bool noTrash = false;
        const int result = MoveToTrash(path, noTrash);
        if (result == 0) return 0;
        // A drive without a recycle bin deletes the file for good, as the
        // shell does with the same request.
        if (!noTrash) {
            Fail(kErrorGenFailure);
            return result;
        }
    }
    if (::unlink(path.c_str()) != 0) {
        const int error = errno;
        FailFor(path);
        return error != 0 ? error : -1;
    }
    return 0;
}

}  // namespace qzs::posix
