// Deleting through the "shell": to the freedesktop.org trash, where the
// desktop's file manager can restore it, or for good.
#include <dlfcn.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/PosixPlatform.h"

namespace qzs::posix {

namespace {

// GIO is loaded when the trash is first used, not with the library: a host
// that never joins over an existing file pays nothing for it, and its
// process never starts GLib's machinery.
struct Gio {
    decltype(&g_file_new_for_path) newForPath = nullptr;
    decltype(&g_file_trash) trash = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_error_matches) matches = nullptr;
    decltype(&g_io_error_quark) ioErrorQuark = nullptr;
    decltype(&g_error_free) freeError = nullptr;

    bool Loaded() const { return newForPath && trash && unref && matches && ioErrorQuark && freeError; }
};

const Gio& LoadGio() {
    static const Gio gio = [] {
        Gio g;
        void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return g;  // kept loaded for the process's life
        g.newForPath = reinterpret_cast<decltype(g.newForPath)>(::dlsym(library, "g_file_new_for_path"));
        g.trash = reinterpret_cast<decltype(g.trash)>(::dlsym(library, "g_file_trash"));
        g.unref = reinterpret_cast<decltype(g.unref)>(::dlsym(library, "g_object_unref"));
        g.matches = reinterpret_cast<decltype(g.matches)>(::dlsym(library, "g_error_matches"));
        g.ioErrorQuark = reinterpret_cast<decltype(g.ioErrorQuark)>(::dlsym(library, "g_io_error_quark"));
        g.freeError = reinterpret_cast<decltype(g.freeError)>(::dlsym(library, "g_error_free"));
        return g;
    }();
    return gio;
}

// GIO's answer, or -1 with errorCode set. Where a filesystem has no trash
// (G_IO_ERROR_NOT_SUPPORTED), *noTrash is set instead. Without GIO the file
// stays where it is: nothing is deleted for good for want of a trash. why
// is set to the reason of a failure.
int MoveToTrash(const std::string& path, bool& noTrash, std::string& why) {
    const Gio& gio = LoadGio();
    if (!gio.Loaded()) {
        why = "there is no trash without GIO (libgio-2.0.so.0), which could not be loaded";
        return -1;
    }
    GFile* file = gio.newForPath(path.c_str());
    GError* error = nullptr;
    const gboolean moved = gio.trash(file, nullptr, &error);
    gio.unref(file);
    if (moved) return 0;
    noTrash = error != nullptr && gio.matches(error, gio.ioErrorQuark(), G_IO_ERROR_NOT_SUPPORTED);
    const int code = error != nullptr && error->code != 0 ? error->code : -1;
    why = error != nullptr && error->message != nullptr ? error->message : "the trash gave no reason";
    if (error != nullptr) gio.freeError(error);
    return code;
}

}  // namespace

std::int32_t PosixPlatform::ShellDelete(const std::string& path, bool toRecycleBin) {
    if (toRecycleBin) {
        bool noTrash = false;
        const int result = MoveToTrash(path, noTrash, shellDeleteFailure_);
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
        shellDeleteFailure_ = std::strerror(error);
        FailFor(path);
        return error != 0 ? error : -1;
    }
    return 0;
}

std::string PosixPlatform::ShellDeleteFailureText() { return shellDeleteFailure_; }

}  // namespace qzs::posix
