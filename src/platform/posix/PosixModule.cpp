// The library-wide TSpanning object of libQuirnZipSpan.so, on the POSIX
// platform. It is made while the library is being loaded, before a host can
// call any export, and is never destroyed: a host may still call in while
// other libraries are being unloaded at exit.
//
// A process that forks while an operation runs leaves the child a copy of
// it: bytes held back for a volume, a write under way on a thread that the
// child does not have, files open that it shares with the parent. None of
// that may be touched there. The child gets a new object (with the host's
// settings) and a platform of its own; the copy is left as it is, its
// platform disowned, and never destroyed.
#include <pthread.h>

#include "boundary/TSpanning.h"
#include "platform/posix/ForkGuardPlatform.h"
#include "platform/posix/MountTable.h"
#include "platform/posix/PosixPlatform.h"

namespace qzs {

namespace {

struct LibraryObject {
    posix::ForkGuardPlatform* platform;
    TSpanning* spanning;
};

LibraryObject Made() {
    auto* const platform = new posix::ForkGuardPlatform(*new posix::PosixPlatform());
    return {platform, new TSpanning(*platform)};
}

// Written only while the library is loaded and in a child just forked,
// where no other thread runs.
LibraryObject gLibrary{};

// The library's own locks are taken before the process is copied, so that
// none is held in the child by a thread that does not run there.
void BeforeFork() {
    gLibrary.spanning->HoldSettings();
    posix::HoldMountTable();
    posix::HoldTimeConversions();
}

void AfterForkInParent() {
    posix::ReleaseTimeConversions();
    posix::ReleaseMountTable();
    gLibrary.spanning->ReleaseSettings();
}

void AfterForkInChild() {
    posix::ReleaseTimeConversions();
    posix::ReleaseMountTable();
    const LibraryObject inherited = gLibrary;
    inherited.platform->Disown();
    const LibraryObject fresh = Made();
    fresh.spanning->TakeSettingsOf(*inherited.spanning);
    inherited.spanning->ReleaseSettings();
    gLibrary = fresh;
}

}  // namespace

TSpanning& TheSpanning() {
    static const bool made = [] {
        gLibrary = Made();
        ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
        return true;
    }();
    static_cast<void>(made);
    return *gLibrary.spanning;
}

namespace {
// Creates the object at load time rather than at the first call.
[[maybe_unused]] TSpanning& gCreatedAtLoad = TheSpanning();
}  // namespace

}  // namespace qzs
