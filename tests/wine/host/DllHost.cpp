// A Windows host program for QuirnZipSpan.dll, as a real host uses it: it
// loads the DLL at run time, finds the five exports by their plain names,
// registers stdcall callbacks and calls the exports; it also reads the DLL's
// string table and version resource. Run under Wine by the Linux build's
// tests; prints one line per check and exits non-zero on any failure.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HostChecks.h"
#include "QuirnZipSpan.h"
#include "TinyZip.h"

namespace {

using wine_host::Bytes;
using wine_host::Checks;

using SpanFn = int32_t(QZS_CALL*)(const char*, const char*);
using IsLastFn = uint8_t(QZS_CALL*)(const char*);
using SetPropertyFn = void(QZS_CALL*)(int32_t, const void*);
using SetCallbackFn = void(QZS_CALL*)(int32_t, void*);

struct Library {
    HMODULE module = nullptr;
    SpanFn Span = nullptr;
    SpanFn UnSpan = nullptr;
    IsLastFn IsLast = nullptr;
    SetPropertyFn SetProperty = nullptr;
    SetCallbackFn SetCallback = nullptr;
};

struct Report {
    int32_t code;
    std::string text;
};
std::vector<Report> reports;
int prompts = 0;

void QZS_CALL OnMessage(int32_t code, const char* text) {
    reports.push_back({code, text ? text : ""});
}
void QZS_CALL OnProgress(int32_t, const char*, int32_t, uint8_t* cancel) {
    if (cancel) *cancel = 0;
}
int32_t QZS_CALL OnPrompt(int32_t, int32_t, int32_t, const char*) {
    // Numbered files on a fixed drive need no answers; a question here is a
    // fault, and cancelling makes it visible.
    ++prompts;
    return QZS_ANSWER_CANCEL;
}

bool HasErrorReport(int32_t code) {
    for (const Report& r : reports) {
        if (r.code == code) return true;
    }
    return false;
}

std::string Directory(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

std::string ProgramDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return Directory(path);
}

bool WriteFileBytes(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

bool ReadFileBytes(const std::string& path, Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    data.clear();
    unsigned char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

template <typename Function>
Function Find(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void CheckExports(Checks& checks, Library& lib, const std::string& dllPath) {
    lib.module = LoadLibraryA(dllPath.c_str());
    if (!checks.That(lib.module != nullptr, "LoadLibrary " + dllPath)) return;
    lib.Span = Find<SpanFn>(lib.module, "Span");
    lib.UnSpan = Find<SpanFn>(lib.module, "UnSpan");
    lib.IsLast = Find<IsLastFn>(lib.module, "IsLast");
    lib.SetProperty = Find<SetPropertyFn>(lib.module, "SetProperty");
    lib.SetCallback = Find<SetCallbackFn>(lib.module, "SetCallback");
    checks.That(lib.Span, "export Span");
    checks.That(lib.UnSpan, "export UnSpan");
    checks.That(lib.IsLast, "export IsLast");
    checks.That(lib.SetProperty, "export SetProperty");
    checks.That(lib.SetCallback, "export SetCallback");
}

void CheckResources(Checks& checks, const Library& lib, const std::string& dllPath) {
    char text[1024] = {};
    const int length = LoadStringA(lib.module, 347, text, sizeof text);
    checks.Equal(std::string(text, length > 0 ? length : 0), std::string("User canceled operation"),
                 "string table entry 347");
    const int multiLine = LoadStringA(lib.module, 377, text, sizeof text);
    checks.Equal(std::string(text, multiLine > 0 ? multiLine : 0),
                 std::string("This is the first disk in a set,\nplease insert the last disk"),
                 "string table entry 377 keeps its line break");

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(dllPath.c_str(), &ignored);
    if (!checks.That(size > 0, "the DLL has version information")) return;
    std::vector<char> info(size);
    if (!checks.That(GetFileVersionInfoA(dllPath.c_str(), 0, size, info.data()) != 0,
                     "GetFileVersionInfoA")) {
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    if (checks.That(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength) &&
                        fixed != nullptr,
                    "fixed version block")) {
        checks.Equal(fixed->dwFileVersionMS, 0x00010000ul, "file version 1.0");
        checks.Equal(fixed->dwFileVersionLS, 0x00020000ul, "file version .2.0");
    }
    WORD* translation = nullptr;
    UINT translationLength = 0;
    if (checks.That(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                                   reinterpret_cast<void**>(&translation), &translationLength) &&
                        translationLength >= 4,
                    "translation entry")) {
        checks.Equal(translation[0], 0x0409, "language US English");
        checks.Equal(translation[1], 1252, "code page 1252");
    }
    char* version = nullptr;
    UINT versionLength = 0;
    if (checks.That(VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\FileVersion",
                                   reinterpret_cast<void**>(&version), &versionLength),
                    "FileVersion string")) {
        checks.Equal(std::string(version), std::string("1.0.2.0"), "FileVersion text");
    }
}

void CheckIsLast(Checks& checks, const Library& lib, const std::string& work) {
    const std::string archive = work + "whole.zip";
    const std::string headless = work + "noend.bin";
    checks.That(WriteFileBytes(archive, wine_host::BuildStoredZip({{"a.txt", Bytes{'h', 'i'}},
                                                                   {"b.txt", Bytes(300, 'b')}})),
                "write a stored archive");
    checks.That(WriteFileBytes(headless, wine_host::NoiseBytes(5000, 7)), "write a file without end record");

    reports.clear();
    checks.Equal(lib.IsLast(archive.c_str()), 1, "IsLast on a whole archive");
    checks.Equal(reports.size(), std::size_t{0}, "no report for a whole archive");

    reports.clear();
    checks.Equal(lib.IsLast(headless.c_str()), 0, "IsLast on a file without end record");
    checks.Equal(reports.size(), std::size_t{0}, "no report for a file without end record");

    reports.clear();
    checks.Equal(lib.IsLast((work + "missing.zip").c_str()), 0, "IsLast on a missing file");
    checks.That(reports.size() == 1 && reports[0].code == 342 &&
                    reports[0].text.find("Could not open zip file") != std::string::npos,
                "a missing file is reported as 342 Could not open zip file");

    // The archive must not stay open: it can be deleted at once.
    checks.That(DeleteFileA(archive.c_str()) != 0, "IsLast closed the archive again");
    DeleteFileA(headless.c_str());
}

}  // namespace

int main() {
    Checks checks;
    const std::string dir = ProgramDirectory();
    const std::string dllPath = dir + "QuirnZipSpan.dll";
    const std::string work = dir + "host-work\\";
    CreateDirectoryA(work.c_str(), nullptr);

    Library lib;
    CheckExports(checks, lib, dllPath);
    if (!lib.Span || !lib.UnSpan || !lib.IsLast || !lib.SetProperty || !lib.SetCallback) {
        return checks.Summary();
    }

    // No message boxes: this host answers through its callbacks.
    const uint8_t no = 0;
    lib.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
    lib.SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage));
    lib.SetCallback(QZS_CALLBACK_PROGRESS, reinterpret_cast<void*>(&OnProgress));
    lib.SetCallback(QZS_CALLBACK_PROMPT, reinterpret_cast<void*>(&OnPrompt));

    CheckResources(checks, lib, dllPath);
    CheckIsLast(checks, lib, work);
    (void)HasErrorReport;
    (void)ReadFileBytes;
    (void)prompts;
    return checks.Summary();
}
