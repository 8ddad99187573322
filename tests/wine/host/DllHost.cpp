// A Windows host program for QuirnZipSpan.dll, as a real host uses it: it
// loads the DLL at run time, finds the five exports by their plain names,
// registers stdcall callbacks and calls the exports; it also reads the DLL's
// string table and version resource, spans an archive over numbered files
// and over disks in a floppy drive and joins the sets back. Run under Wine by
// the Linux build's tests; prints one line per check and exits non-zero on
// any failure.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HostChecks.h"
#include "QuirnZipSpan.h"
#include "TinyZip.h"
#include "WineDrives.h"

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
int erasedFiles = 0;  // progress events for files deleted while a disk is wiped

void QZS_CALL OnProgress(int32_t code, const char*, int32_t, uint8_t* cancel) {
    if (code == QZS_PROGRESS_FILE_ERASED) ++erasedFiles;
    if (cancel) *cancel = 0;
}

// The person at the floppy drive A: during the removable-disk checks: each
// disk is a directory diskN below base; asked for a volume, the person
// puts in that disk (making a blank one when it does not exist yet).
struct FloppyPerson {
    bool active = false;
    std::string windowsBase;  // ends in '\'
    std::string unixBase;     // ends in '/'
    int lastDisk = 0;         // the disk that the last volume was written to
    int available = 0;        // disks at hand; 0: blank ones are made as needed
    std::vector<int> requested;  // the volumes asked for, in order (1-based)

    std::string DiskDirectory(int disk) const { return windowsBase + "disk" + std::to_string(disk) + "\\"; }
    bool Insert(int disk) {
        if (available != 0 && disk > available) return false;
        CreateDirectoryA(DiskDirectory(disk).c_str(), nullptr);
        if (disk > lastDisk) lastDisk = disk;
        return wine_host::DefineWineDrive('A', DRIVE_REMOVABLE, unixBase + "disk" + std::to_string(disk));
    }
};
FloppyPerson person;
// A person gives up after this many questions in one operation, so that a
// set that is never recognised ends the operation instead of the test.
constexpr int kMostQuestions = 40;

int32_t QZS_CALL OnPrompt(int32_t kind, int32_t number, int32_t total, const char*) {
    ++prompts;
    if (person.active) std::printf("     asked (kind %d) for volume %d of %d\n", kind, number, total);
    if (person.active && prompts > kMostQuestions) {
        std::printf("     too many questions: cancelled\n");
        return QZS_ANSWER_CANCEL;
    }
    if (!person.active) {
        // Numbered files on a fixed drive need no answers; a question here
        // is a fault, and cancelling makes it visible.
        return QZS_ANSWER_CANCEL;
    }
    if (kind == QZS_PROMPT_INSERT_VOLUME_OF || kind == QZS_PROMPT_INSERT_VOLUME) {
        person.requested.push_back(number);
        return person.Insert(number) ? QZS_ANSWER_OK : QZS_ANSWER_CANCEL;
    }
    if (kind == QZS_PROMPT_INSERT_LAST_DISK) {
        return person.Insert(person.lastDisk) ? QZS_ANSWER_OK : QZS_ANSWER_CANCEL;
    }
    return QZS_ANSWER_CANCEL;  // blank disks hold nothing to overwrite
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

bool ErrorReported() {
    for (const Report& r : reports) {
        if (r.code != 0) {
            std::printf("     reported %d: %s\n", r.code, r.text.c_str());
            return true;
        }
    }
    return false;
}

std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

constexpr uint64_t kTwoSeconds = 20000000;  // in 100 ns file-time units

bool LastWriteTime(const std::string& path, uint64_t& time) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    time = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
    return true;
}

// Spans an archive over numbered files of at most 64 KiB on a fixed drive
// and joins the set back: the volumes are named, sized and marked as a
// spanned set, and the joined archive is the source again, byte for byte
// and with its date.
std::vector<Bytes> CheckRoundTrip(Checks& checks, const Library& lib, const std::string& work,
                                  const Bytes& source) {
    const std::string dir = work + "roundtrip\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    for (int n = 1; n <= 9; ++n) DeleteFileA((dir + "set00" + std::to_string(n) + ".zip").c_str());
    DeleteFileA((dir + "joined.zip").c_str());

    const std::string sourcePath = dir + "source.zip";
    if (!checks.That(WriteFileBytes(sourcePath, source), "write the source archive")) return {};

    // A failure comes back as -7 with its id and the text from the string table.
    reports.clear();
    checks.Equal(lib.Span((dir + "missing.zip").c_str(), (dir + "set.zip").c_str()), -7,
                 "Span of a missing source fails");
    checks.That(reports.size() == 1 && reports[0].code == 341 &&
                    reports[0].text.find("Input file does not exist") != std::string::npos,
                "and reports 341 Input file does not exist");

    const int32_t volumeSize = 65536;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &volumeSize);
    reports.clear();
    prompts = 0;
    checks.Equal(lib.Span(sourcePath.c_str(), (dir + "set.zip").c_str()), 0, "Span to numbered files");
    checks.That(!ErrorReported(), "Span reports no error");
    checks.Equal(prompts, 0, "Span asks nothing on a fixed drive");

    std::vector<Bytes> volumes;
    for (int n = 1; n <= 9; ++n) {
        Bytes volume;
        if (!ReadFileBytes(dir + "set00" + std::to_string(n) + ".zip", volume)) break;
        volumes.push_back(volume);
    }
    checks.That(volumes.size() >= 3, "the set has " + std::to_string(volumes.size()) + " volumes");
    std::size_t total = 0;
    bool withinSize = true;
    for (const Bytes& v : volumes) {
        total += v.size();
        withinSize = withinSize && v.size() <= static_cast<std::size_t>(volumeSize);
    }
    checks.That(withinSize, "no volume is larger than 64 KiB");
    checks.Equal(total, source.size() + 4, "the volumes hold the source and the spanning marker");
    checks.That(!volumes.empty() && volumes[0].size() >= 8 && volumes[0][0] == 'P' && volumes[0][1] == 'K' &&
                    volumes[0][2] == 7 && volumes[0][3] == 8,
                "the first volume begins with the spanning marker");
    if (volumes.size() < 2) return volumes;
    const std::string last = dir + "set00" + std::to_string(volumes.size()) + ".zip";
    checks.Equal(lib.IsLast(last.c_str()), 1, "IsLast on the last volume");
    checks.Equal(lib.IsLast((dir + "set001.zip").c_str()), 0, "IsLast on the first volume");

    // Joined twice to the same name: the second run replaces the first file.
    const std::string joinedPath = dir + "joined.zip";
    for (int run = 1; run <= 2; ++run) {
        const std::string which = run == 1 ? "UnSpan" : "UnSpan over an existing file";
        reports.clear();
        prompts = 0;
        checks.Equal(lib.UnSpan(last.c_str(), joinedPath.c_str()), 0, which);
        checks.That(!ErrorReported(), which + " reports no error");
        checks.Equal(prompts, 0, which + " asks nothing on a fixed drive");
        Bytes joined;
        checks.That(ReadFileBytes(joinedPath, joined) && joined == source,
                    which + " gives back the source byte for byte");
    }
    // Joined into a directory: the archive gets a new unique name there,
    // the system's zipXXXX.TMP with the extension .zip.
    const std::string outDir = dir + "out\\";
    CreateDirectoryA(outDir.c_str(), nullptr);
    for (const std::string& name : FilesIn(outDir)) DeleteFileA((outDir + name).c_str());
    reports.clear();
    checks.Equal(lib.UnSpan(last.c_str(), outDir.c_str()), 0, "UnSpan into a directory");
    const std::vector<std::string> made = FilesIn(outDir);
    Bytes joinedThere;
    checks.That(made.size() == 1 && made[0].size() > 7 && _strnicmp(made[0].c_str(), "zip", 3) == 0 &&
                    _stricmp(made[0].c_str() + made[0].size() - 4, ".zip") == 0 &&
                    ReadFileBytes(outDir + made[0], joinedThere) && joinedThere == source,
                "the directory holds the source as zipXXXX.zip, and nothing else");

    // DOS times count in steps of two seconds.
    uint64_t sourceTime = 0, joinedTime = 0;
    checks.That(LastWriteTime(sourcePath, sourceTime) && LastWriteTime(joinedPath, joinedTime) &&
                    joinedTime <= sourceTime && sourceTime - joinedTime < kTwoSeconds,
                "the joined archive carries the source's date");

    const int32_t unbounded = 0;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &unbounded);
    return volumes;
}

std::string ReadText(const std::string& path) {
    Bytes bytes;
    if (!ReadFileBytes(path, bytes)) return "(none)";
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The same archive spanned onto blank disks in a floppy drive: one disk per
// volume, each holding set.zip with the bytes of the numbered file of the
// same volume and labelled PKBACK# 00n, and joined back from the disks as
// they are asked for.
void CheckFloppySet(Checks& checks, const Library& lib, const std::string& work, const Bytes& source,
                    const std::vector<Bytes>& numberedVolumes) {
    person = FloppyPerson{};
    person.windowsBase = work + "floppy\\";
    CreateDirectoryA(person.windowsBase.c_str(), nullptr);
    person.unixBase = wine_host::UnixPathOf(person.windowsBase);
    if (!checks.That(!person.unixBase.empty(), "the disks' directory has a Unix path")) return;
    if (person.unixBase.back() != '/') person.unixBase += '/';
    // The first disk is a used one: a read-only file and a directory with
    // a file on it, wiped before the set is written.
    const std::string firstDisk = person.DiskDirectory(1);
    const std::string oldFile = firstDisk + "old.txt";
    const std::string oldDirectory = firstDisk + "sub";
    const std::string oldInner = oldDirectory + "\\inner.txt";
    SetFileAttributesA(oldFile.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(oldFile.c_str());
    DeleteFileA(oldInner.c_str());
    RemoveDirectoryA(oldDirectory.c_str());
    for (int disk = 1; disk <= 9; ++disk) {
        const std::string dir = person.DiskDirectory(disk);
        DeleteFileA((dir + "set.zip").c_str());
        DeleteFileA((dir + ".windows-label").c_str());
        RemoveDirectoryA(dir.c_str());
    }
    const std::string sourcePath = work + "roundtrip\\source.zip";
    const std::string joinedPath = work + "floppy-joined.zip";
    DeleteFileA(joinedPath.c_str());

    person.active = true;
    if (!checks.That(person.Insert(1), "a disk goes into floppy drive A:")) return;
    checks.Equal(GetDriveTypeA("A:\\"), static_cast<UINT>(DRIVE_REMOVABLE), "A: is a removable drive");
    CreateDirectoryA(oldDirectory.c_str(), nullptr);
    checks.That(WriteFileBytes(oldFile, Bytes(10, 'o')) &&
                    SetFileAttributesA(oldFile.c_str(), FILE_ATTRIBUTE_READONLY) &&
                    WriteFileBytes(oldInner, Bytes(10, 'i')),
                "the first disk holds old files");

    const int32_t volumeSize = 65536;
    const uint8_t yes = 1, no = 0;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &volumeSize);
    lib.SetProperty(QZS_PROPERTY_ERASE_DISKS, &yes);
    reports.clear();
    prompts = 0;
    erasedFiles = 0;
    checks.Equal(lib.Span(sourcePath.c_str(), "A:\\set.zip"), 0, "Span onto floppy disks, wiping them");
    lib.SetProperty(QZS_PROPERTY_ERASE_DISKS, &no);
    checks.That(!ErrorReported(), "Span onto floppy disks reports no error");
    checks.That(GetFileAttributesA(oldFile.c_str()) == INVALID_FILE_ATTRIBUTES &&
                    GetFileAttributesA(oldDirectory.c_str()) == INVALID_FILE_ATTRIBUTES,
                "the old files and their directory are wiped");
    checks.Equal(erasedFiles, 2, "one progress event per deleted file");
    checks.Equal(static_cast<std::size_t>(person.lastDisk), numberedVolumes.size(),
                 "one disk per volume");
    for (int disk = 1; disk <= person.lastDisk; ++disk) {
        const std::string name = "disk " + std::to_string(disk);
        Bytes volume;
        checks.That(ReadFileBytes(person.DiskDirectory(disk) + "set.zip", volume) &&
                        static_cast<std::size_t>(disk) <= numberedVolumes.size() &&
                        volume == numberedVolumes[disk - 1],
                    name + " holds set.zip, the same bytes as the numbered volume");
        checks.Equal(ReadText(person.DiskDirectory(disk) + ".windows-label"),
                     "PKBACK# 00" + std::to_string(disk), name + " is labelled");
    }

    // Joined back while the last disk is still in the drive.
    person.requested.clear();
    reports.clear();
    prompts = 0;
    checks.Equal(lib.UnSpan("A:\\set.zip", joinedPath.c_str()), 0, "UnSpan from floppy disks");
    checks.That(!ErrorReported(), "UnSpan from floppy disks reports no error");
    Bytes joined;
    checks.That(ReadFileBytes(joinedPath, joined) && joined == source,
                "the archive joined from the disks is the source byte for byte");
    std::vector<int> inTurn;
    for (int disk = 1; disk <= person.lastDisk; ++disk) inTurn.push_back(disk);
    checks.That(person.requested.size() >= inTurn.size() &&
                    std::equal(inTurn.begin(), inTurn.end(), person.requested.end() - inTurn.size()),
                "UnSpan asks for every disk in turn from the first");

    const int32_t unbounded = 0;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &unbounded);
    person.active = false;
    checks.That(wine_host::DefineWineDrive('A', DRIVE_NO_ROOT_DIR, ""), "drive A: is removed again");
}

// With message boxes on and no display to show them, a question gets no
// answer: the operation ends with 346 instead of waiting for a click that
// cannot come.
void CheckBoxWithoutDisplay(Checks& checks, const Library& lib, const std::string& work) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        std::printf("skip message boxes without a display: DISPLAY is set\n");
        return;
    }
    const std::string unixWork = wine_host::UnixPathOf(work);
    if (!checks.That(!unixWork.empty() &&
                         wine_host::DefineWineDrive('A', DRIVE_REMOVABLE, unixWork + "/no-disk-here"),
                     "an empty floppy drive A:")) {
        return;
    }
    const uint8_t yes = 1, no = 0;
    lib.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &yes);
    reports.clear();
    prompts = 0;
    checks.Equal(lib.Span((work + "roundtrip\\source.zip").c_str(), "A:\\set.zip"), -7,
                 "Span asking in a message box that cannot appear fails");
    checks.That(reports.size() == 1 && reports[0].code == 346, "with 346");
    checks.Equal(prompts, 0, "and the prompt callback is not asked instead");
    lib.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
    wine_host::DefineWineDrive('A', DRIVE_NO_ROOT_DIR, "");
}

// The message boxes' own checks, run on a display of their own: asked for
// a disk in an empty floppy drive, the library shows a task-modal box with
// OK and Cancel; OK with still no disk asks again, Cancel ends the
// operation with 347. The boxes are answered from a second thread, as a
// person clicks.
constexpr const char* kBoxCaption = "QuirnZipSpan under Wine";

struct SeenBox {
    std::string text;
    bool okAndCancel = false;
};
std::vector<SeenBox> seenBoxes;

DWORD WINAPI AnswerBoxes(void*) {
    for (int answer = 0; answer < 2; ++answer) {
        HWND box = nullptr;
        for (int wait = 0; wait < 600 && box == nullptr; ++wait) {
            box = FindWindowA("#32770", kBoxCaption);
            if (box == nullptr) Sleep(50);
        }
        if (box == nullptr) {
            // Not the box expected: whatever box there is gets Cancel, so
            // that the operation ends and the checks can tell.
            if (HWND other = FindWindowA("#32770", nullptr)) {
                seenBoxes.push_back({"(a box with another caption)", false});
                PostMessageA(other, WM_COMMAND, IDCANCEL, 0);
            }
            return 1;
        }
        char text[512] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        seenBoxes.push_back({text, GetDlgItem(box, IDOK) != nullptr && GetDlgItem(box, IDCANCEL) != nullptr});
        PostMessageA(box, WM_COMMAND, answer == 0 ? IDOK : IDCANCEL, 0);
        for (int wait = 0; wait < 600 && IsWindow(box); ++wait) Sleep(50);
    }
    return 0;
}

void CheckMessageBoxes(Checks& checks, const Library& lib, const std::string& work) {
    const char* display = std::getenv("DISPLAY");
    if (!checks.That(display != nullptr && *display != '\0', "a display for the message boxes")) return;
    const std::string unixWork = wine_host::UnixPathOf(work);
    if (!checks.That(!unixWork.empty() &&
                         wine_host::DefineWineDrive('A', DRIVE_REMOVABLE, unixWork + "/no-disk-here"),
                     "an empty floppy drive A:")) {
        return;
    }
    const std::string sourcePath = work + "boxes-source.zip";
    checks.That(WriteFileBytes(sourcePath, wine_host::BuildStoredZip({{"a.txt", Bytes(10, 'a')}})),
                "write a source archive");

    const uint8_t yes = 1;
    lib.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &yes);
    lib.SetProperty(QZS_PROPERTY_MESSAGE_CAPTION, kBoxCaption);
    HANDLE person = CreateThread(nullptr, 0, AnswerBoxes, nullptr, 0, nullptr);
    reports.clear();
    prompts = 0;
    checks.Equal(lib.Span(sourcePath.c_str(), "A:\\set.zip"), -7, "Span cancelled in a message box");
    WaitForSingleObject(person, 30000);
    CloseHandle(person);

    checks.That(reports.size() == 1 && reports[0].code == 347, "reports 347 User canceled operation");
    checks.Equal(prompts, 0, "the prompt callback is not asked while boxes are on");
    checks.Equal(seenBoxes.size(), std::size_t{2}, "OK with no disk in the drive asks again");
    for (const SeenBox& box : seenBoxes) {
        checks.Equal(box.text, std::string("Please insert disk volume 1 in drive: A"), "the box asks for the disk");
        checks.That(box.okAndCancel, "the box offers OK and Cancel");
    }
    wine_host::DefineWineDrive('A', DRIVE_NO_ROOT_DIR, "");
    DeleteFileA(sourcePath.c_str());
}

std::string VolumeLabelOfA() {
    char label[260] = {};
    if (!GetVolumeInformationA("A:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0)) return "(none)";
    return label;
}

// Spanning by the disks' own capacity: blank 1.44 MB disks with the exact
// size and falling free space of real ones (tmpfs mounts made by the test's
// wrapper, named in QZS_FLOPPY_DISKS and QZS_FLOPPY_COUNT). Every disk but
// the last is filled up, and the set joins back to the source.
void CheckFullFloppies(Checks& checks, const Library& lib, const std::string& work) {
    const char* disks = std::getenv("QZS_FLOPPY_DISKS");
    const char* count = std::getenv("QZS_FLOPPY_COUNT");
    if (disks == nullptr || count == nullptr) {
        std::printf("skip spanning onto full-size floppy disks: none at hand\n");
        return;
    }
    person = FloppyPerson{};
    person.unixBase = std::string(disks) + "/";
    person.windowsBase = wine_host::DosPathOf(person.unixBase);
    if (!person.windowsBase.empty() && person.windowsBase.back() != '\\') person.windowsBase += '\\';
    person.available = std::atoi(count);
    if (!checks.That(!person.windowsBase.empty(), "the floppy disks have a Windows path")) return;

    std::vector<wine_host::ZipMember> members;
    for (std::uint32_t n = 0; n < 4; ++n) {
        members.push_back({"part" + std::to_string(n) + ".bin", wine_host::NoiseBytes(800000, 10 + n)});
    }
    const Bytes source = wine_host::BuildStoredZip(members);
    const std::string sourcePath = work + "large-source.zip";
    const std::string joinedPath = work + "large-joined.zip";
    DeleteFileA(joinedPath.c_str());
    if (!checks.That(WriteFileBytes(sourcePath, source), "write a 3 MB source archive")) return;

    person.active = true;
    if (!checks.That(person.Insert(1), "a blank 1.44 MB disk goes into A:")) return;
    uint64_t freeBytes = 0;
    ULARGE_INTEGER available{}, total{};
    checks.That(GetDiskFreeSpaceExA("A:\\", &available, &total, nullptr) && total.QuadPart == 1474560,
                "A: holds 1474560 bytes");

    reports.clear();
    prompts = 0;
    checks.Equal(lib.Span(sourcePath.c_str(), "A:\\set.zip"), 0, "Span onto full-size floppy disks");
    checks.That(!ErrorReported(), "Span onto full-size floppy disks reports no error");
    checks.Equal(person.lastDisk, 3, "the set takes three disks");

    std::size_t sum = 0;
    for (int disk = 1; disk <= person.lastDisk; ++disk) {
        const std::string name = "disk " + std::to_string(disk);
        person.Insert(disk);
        Bytes volume;
        checks.That(ReadFileBytes("A:\\set.zip", volume), name + " holds set.zip");
        sum += volume.size();
        checks.Equal(VolumeLabelOfA(), "PKBACK# 00" + std::to_string(disk), name + " is labelled");
        freeBytes = GetDiskFreeSpaceExA("A:\\", &available, &total, nullptr) ? available.QuadPart : ~0ull;
        if (disk < person.lastDisk) checks.That(freeBytes < 4096, name + " is full");
    }
    checks.Equal(sum, source.size() + 4, "the disks hold the source and the spanning marker");
    if (person.available > person.lastDisk) {
        checks.That(GetFileAttributesA((person.DiskDirectory(person.lastDisk + 1) + "set.zip").c_str()) ==
                        INVALID_FILE_ATTRIBUTES,
                    "the next disk stays blank");
    }

    person.Insert(person.lastDisk);
    reports.clear();
    prompts = 0;
    checks.Equal(lib.UnSpan("A:\\set.zip", joinedPath.c_str()), 0, "UnSpan from full-size floppy disks");
    checks.That(!ErrorReported(), "UnSpan from full-size floppy disks reports no error");
    Bytes joined;
    checks.That(ReadFileBytes(joinedPath, joined) && joined == source,
                "the archive joined from full-size disks is the source byte for byte");

    person.active = false;
    wine_host::DefineWineDrive('A', DRIVE_NO_ROOT_DIR, "");
    DeleteFileA(sourcePath.c_str());
    DeleteFileA(joinedPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Checks checks;
    const bool boxesOnly = argc > 1 && std::string(argv[1]) == "--message-boxes";
    const std::string dir = ProgramDirectory();
    const std::string dllPath = dir + "QuirnZipSpan.dll";
    // Each run has its own work directory: the two runs may overlap.
    const std::string work = dir + (boxesOnly ? "boxes-work\\" : "host-work\\");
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

    if (boxesOnly) {
        CheckMessageBoxes(checks, lib, work);
        return checks.Summary();
    }
    CheckResources(checks, lib, dllPath);
    CheckIsLast(checks, lib, work);
    const Bytes source = wine_host::BuildStoredZip({{"readme.txt", Bytes(100, 'r')},
                                                    {"big.bin", wine_host::NoiseBytes(150000, 1)},
                                                    {"dir/more.bin", wine_host::NoiseBytes(40000, 2)}});
    const std::vector<Bytes> volumes = CheckRoundTrip(checks, lib, work, source);
    if (wine_host::RunningUnderWine() && volumes.size() >= 2) {
        CheckFloppySet(checks, lib, work, source, volumes);
        CheckFullFloppies(checks, lib, work);
        CheckBoxWithoutDisplay(checks, lib, work);
    }
    return checks.Summary();
}
