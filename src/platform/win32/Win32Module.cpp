// The DLL's entry point and the library-wide object.
#include "boundary/TSpanning.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

// The linker's symbol at the start of this module's image; its address is
// the module's HINSTANCE, known already while static objects are built
// (before DllMain runs).
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Built by the static initializers when the DLL is loaded and never
// destroyed: the host may call an export at any time until it unloads us,
// and unloading runs no clean-up of the object.
qzs::win32::Win32Platform* const thePlatform = new qzs::win32::Win32Platform(&__ImageBase);
qzs::TSpanning* const theSpanning = new qzs::TSpanning(*thePlatform);

}  // namespace

qzs::TSpanning& qzs::TheSpanning() { return *theSpanning; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) thePlatform->SetResourceModule(instance);
    // Every load succeeds; thread notifications need nothing.
    return TRUE;
}
