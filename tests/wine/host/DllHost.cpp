// A Windows host program for QuirnZipSpan.dll, as a real host uses it: it
// loads the DLL at run time, finds the five exports by their plain names,
// registers stdcall callbacks and calls the exports; it also reads the DLL's
// string table and version resource, spans an archive over numbered files
// (reading each volume back, too)
// and over disks in a floppy drive and joins the sets back. Run under Wine by
// the Linux build's tests; prints one line per check and exits non-zero on
// any failure. Without an argument it runs the checks that need no disks of
// their own or a display; --erase-disks, --full-floppies and --message-boxes
// run one group each (see main).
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

int progressEvents = 0;  // events that reached the 32-bit progress callback

void QZS_CALL OnProgress(int32_t code, const char*, int32_t, uint8_t* cancel) {
    ++progressEvents;
    if (code == QZS_PROGRESS_FILE_ERASED) ++erasedFiles;
    if (cancel) *cancel = 0;
}

// The 64-bit progress callback: a stdcall function with an int64_t among its
// arguments, which the DLL must call with the stack as the host sees it.
int64_t wideTotal = -1;   // the number of the total-bytes event
int64_t wideBytes = 0;    // the sum of the bytes-written events
int wideEvents = 0;
void QZS_CALL OnProgress64(int32_t code, const char*, int64_t number, uint8_t* cancel) {
    ++wideEvents;
    if (code == QZS_PROGRESS_TOTAL_BYTES) wideTotal = number;
    if (code == QZS_PROGRESS_BYTES) wideBytes += number;
    if (cancel) *cancel = 0;
}

// The person at the floppy drive A: during the removable-disk checks: each
// disk is a directory diskN below base; asked for a volume, the person
// puts in that disk (making a blank one when it does not exist yet), and
// asked for the last disk, the one that the last volume was written to.
struct Question {
    int32_t kind;
    int32_t number;
    int32_t total;
};

struct FloppyPerson {
    bool active = false;
    std::string windowsBase;  // ends in '\'
    std::string unixBase;     // ends in '/'
    int lastDisk = 0;         // the disk that the last volume was written to
    int available = 0;        // disks at hand; 0: blank ones are made as needed
    std::vector<Question> asked;  // every question, in order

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
    if (!person.active) {
        // Numbered files on a fixed drive need no answers; a question here
        // is a fault, and cancelling makes it visible.
        return QZS_ANSWER_CANCEL;
    }
    std::printf("     asked (kind %d) for volume %d of %d\n", kind, number, total);
    person.asked.push_back({kind, number, total});
    if (prompts > kMostQuestions) {
        std::printf("     too many questions: cancelled\n");
        return QZS_ANSWER_CANCEL;
    }
    if (kind == QZS_PROMPT_INSERT_VOLUME_OF || kind == QZS_PROMPT_INSERT_VOLUME) {
        return person.Insert(number) ? QZS_ANSWER_OK : QZS_ANSWER_CANCEL;
    }
    if (kind == QZS_PROMPT_INSERT_LAST_DISK) {
        return person.Insert(person.lastDisk) ? QZS_ANSWER_OK : QZS_ANSWER_CANCEL;
    }
    return QZS_ANSWER_CANCEL;  // the disks hold nothing to overwrite
}

// The disk numbers asked for by insert-disk questions, in order.
std::vector<int> DisksAskedFor(const std::vector<Question>& asked) {
    std::vector<int> numbers;
    for (const Question& q : asked) {
        if (q.kind == QZS_PROMPT_INSERT_VOLUME_OF || q.kind == QZS_PROMPT_INSERT_VOLUME) {
            numbers.push_back(q.number);
        }
    }
    return numbers;
}

std::vector<int> OneTo(int count) {
    std::vector<int> numbers;
    for (int n = 1; n <= count; ++n) numbers.push_back(n);
    return numbers;
}

// A join of a set of `disks` disks whose central directory lies on the last
// one, started with another disk in the drive: the library finds no end of
// the archive there and asks for the last disk (question kind 8, number 0),
// then for every disk in turn from the first, each as "volume n of disks".
void CheckJoinQuestions(Checks& checks, const std::vector<Question>& asked, int disks, const std::string& what) {
    bool lastFirst = !asked.empty() && asked[0].kind == QZS_PROMPT_INSERT_LAST_DISK && asked[0].number == 0;
    checks.That(lastFirst, what + ": the first question asks for the last disk");
    std::vector<int> inTurn;
    bool allOfTotal = true;
    for (std::size_t i = 1; i < asked.size(); ++i) {
        inTurn.push_back(asked[i].kind == QZS_PROMPT_INSERT_VOLUME_OF ? asked[i].number : -asked[i].kind);
        allOfTotal = allOfTotal && asked[i].total == disks;
    }
    checks.That(inTurn == OneTo(disks) && allOfTotal,
                what + ": then every disk in turn, as volume n of " + std::to_string(disks));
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

uint16_t Get16(const Bytes& bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Whether the central directory starts on the volume that holds the end
// record, read from that record at the end of the last volume (the test
// archives carry no comment).
bool CentralDirectoryOnLastVolume(const Bytes& lastVolume) {
    if (lastVolume.size() < 22) return false;
    const std::size_t end = lastVolume.size() - 22;
    const bool signature = lastVolume[end] == 'P' && lastVolume[end + 1] == 'K' && lastVolume[end + 2] == 5 &&
                           lastVolume[end + 3] == 6;
    return signature && Get16(lastVolume, end + 4) == Get16(lastVolume, end + 6);
}

// Deletes a directory with everything in it, whatever the attributes.
void RemoveTree(const std::string& directory) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = directory + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(directory.c_str());
}

// Everything on a disk, at any depth, as paths below its root ("sub\\a.txt",
// directories too), in the order found.
void ListTree(const std::string& directory, const std::string& prefix, std::vector<std::string>& names) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        names.push_back(prefix + name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ListTree(directory + name + "\\", prefix + name + "\\", names);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "(nothing)" : text;
}

// Sets the person up with disks in directories below base (a Windows path
// ending in '\\'), none of which exists yet.
bool PrepareDisks(Checks& checks, const std::string& base) {
    person = FloppyPerson{};
    RemoveTree(base.substr(0, base.size() - 1));
    CreateDirectoryA(base.c_str(), nullptr);
    person.windowsBase = base;
    person.unixBase = wine_host::UnixPathOf(base);
    if (!checks.That(!person.unixBase.empty(), "the disks' directory has a Unix path")) return false;
    if (person.unixBase.back() != '/') person.unixBase += '/';
    return true;
}

void CheckDiskLabelled(Checks& checks, int disk) {
    checks.Equal(ReadText(person.DiskDirectory(disk) + ".windows-label"), "PKBACK# 00" + std::to_string(disk),
                 "disk " + std::to_string(disk) + " is labelled");
}

// The same archive spanned onto blank disks in a floppy drive, one disk
// swapped in from inside the prompt callback whenever the library asks:
// one disk per volume, each holding set.zip with the bytes of the numbered
// file of the same volume and labelled PKBACK# 00n. Then joined back from
// the disks starting with the first disk in the drive, as the disks are
// asked for.
void CheckFloppySet(Checks& checks, const Library& lib, const std::string& work, const Bytes& source,
                    const std::vector<Bytes>& numberedVolumes) {
    if (!PrepareDisks(checks, work + "floppy\\")) return;
    const std::string sourcePath = work + "roundtrip\\source.zip";
    const std::string joinedPath = work + "floppy-joined.zip";
    DeleteFileA(joinedPath.c_str());
    const int disks = static_cast<int>(numberedVolumes.size());

    person.active = true;
    if (!checks.That(person.Insert(1), "a disk goes into floppy drive A:")) return;
    checks.Equal(GetDriveTypeA("A:\\"), static_cast<UINT>(DRIVE_REMOVABLE), "A: is a removable drive");

    const int32_t volumeSize = 65536;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &volumeSize);
    reports.clear();
    prompts = 0;
    checks.Equal(lib.Span(sourcePath.c_str(), "A:\\set.zip"), 0, "Span onto floppy disks");
    checks.That(!ErrorReported(), "Span onto floppy disks reports no error");
    checks.That(DisksAskedFor(person.asked) == OneTo(disks), "Span asks for every disk in turn");
    checks.Equal(person.lastDisk, disks, "one disk per volume");
    for (int disk = 1; disk <= person.lastDisk; ++disk) {
        Bytes volume;
        checks.That(ReadFileBytes(person.DiskDirectory(disk) + "set.zip", volume) && disk <= disks &&
                        volume == numberedVolumes[disk - 1],
                    "disk " + std::to_string(disk) + " holds set.zip, the same bytes as the numbered volume");
        CheckDiskLabelled(checks, disk);
    }
    checks.That(disks >= 2 && CentralDirectoryOnLastVolume(numberedVolumes.back()),
                "the central directory lies on the last disk");

    // Joined back, the first disk in the drive when the join starts.
    person.Insert(1);
    person.asked.clear();
    reports.clear();
    prompts = 0;
    checks.Equal(lib.UnSpan("A:\\set.zip", joinedPath.c_str()), 0, "UnSpan from floppy disks");
    checks.That(!ErrorReported(), "UnSpan from floppy disks reports no error");
    Bytes joined;
    checks.That(ReadFileBytes(joinedPath, joined) && joined == source,
                "the archive joined from the disks is the source byte for byte");
    CheckJoinQuestions(checks, person.asked, disks, "UnSpan from floppy disks");

    const int32_t unbounded = 0;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &unbounded);
    person.active = false;
    checks.That(wine_host::DefineWineDrive('A', DRIVE_NO_ROOT_DIR, ""), "drive A: is removed again");
}

// Span with EraseDisks onto used disks: each disk, holding files (one
// read-only, one hidden and system, one named like the volume) and nested
// directories (one of them empty), is emptied before its volume is
// written. Nothing old is left, no overwrite question is asked (the old
// set.zip is gone before the library looks for it), every deleted file is
// reported as a progress event, and each disk ends holding just its
// labelled volume.
void CheckEraseDisks(Checks& checks, const Library& lib, const std::string& work) {
    if (!PrepareDisks(checks, work + "erase\\")) return;
    const Bytes source = wine_host::BuildStoredZip({{"first.bin", wine_host::NoiseBytes(50000, 3)},
                                                    {"second.bin", wine_host::NoiseBytes(50000, 4)}});
    const std::string sourcePath = work + "erase-source.zip";
    if (!checks.That(WriteFileBytes(sourcePath, source), "write the source archive")) return;

    // What each used disk holds: files with their attributes, directories
    // as names ending in '\\'.
    struct Old {
        int disk;
        const char* path;
        DWORD attributes;
    };
    const Old old[] = {
        {1, "old.txt", FILE_ATTRIBUTE_READONLY},
        {1, "hidden.sys", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {1, "set.zip", FILE_ATTRIBUTE_NORMAL},
        {1, "sub\\", 0},
        {1, "sub\\inner.txt", FILE_ATTRIBUTE_NORMAL},
        {1, "sub\\deeper\\", 0},
        {1, "sub\\deeper\\deepest.txt", FILE_ATTRIBUTE_READONLY},
        {1, "sub\\empty\\", 0},
        {2, "notes.txt", FILE_ATTRIBUTE_NORMAL},
        {2, "docs\\", FILE_ATTRIBUTE_READONLY},
        {2, "docs\\a.txt", FILE_ATTRIBUTE_NORMAL},
    };
    bool planted = true;
    int oldFiles = 0;
    for (int disk = 1; disk <= 2; ++disk) CreateDirectoryA(person.DiskDirectory(disk).c_str(), nullptr);
    for (const Old& o : old) {
        std::string path = person.DiskDirectory(o.disk) + o.path;
        if (path.back() == '\\') {
            path.pop_back();
            planted = planted && CreateDirectoryA(path.c_str(), nullptr);
        } else {
            planted = planted && WriteFileBytes(path, Bytes(100, 'o'));
            ++oldFiles;
        }
    }
    for (const Old& o : old) {
        std::string path = person.DiskDirectory(o.disk) + o.path;
        if (path.back() == '\\') path.pop_back();
        if (o.attributes != 0) planted = planted && SetFileAttributesA(path.c_str(), o.attributes);
    }
    if (!checks.That(planted, "the two disks hold old files and directories")) return;

    person.active = true;
    person.Insert(1);
    const int32_t volumeSize = 65536;
    const uint8_t yes = 1, no = 0;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &volumeSize);
    lib.SetProperty(QZS_PROPERTY_ERASE_DISKS, &yes);
    reports.clear();
    prompts = 0;
    erasedFiles = 0;
    checks.Equal(lib.Span(sourcePath.c_str(), "A:\\set.zip"), 0, "Span onto used disks with EraseDisks");
    lib.SetProperty(QZS_PROPERTY_ERASE_DISKS, &no);
    const int32_t unbounded = 0;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &unbounded);
    person.active = false;
    wine_host::DefineWineDrive('A', DRIVE_NO_ROOT_DIR, "");

    checks.That(!ErrorReported(), "it reports no error");
    checks.Equal(person.lastDisk, 2, "the set takes both disks");
    checks.That(DisksAskedFor(person.asked) == OneTo(2) && person.asked.size() == 2,
                "only the two disks are asked for, no overwrite question");
    checks.Equal(erasedFiles, oldFiles, "one progress event per deleted file");
    std::size_t sum = 0;
    for (int disk = 1; disk <= 2; ++disk) {
        std::vector<std::string> left;
        ListTree(person.DiskDirectory(disk), "", left);
        std::sort(left.begin(), left.end());
        checks.Equal(Joined(left), std::string(".windows-label set.zip"),
                     "disk " + std::to_string(disk) + " holds only its label and its volume");
        Bytes volume;
        ReadFileBytes(person.DiskDirectory(disk) + "set.zip", volume);
        sum += volume.size();
        CheckDiskLabelled(checks, disk);
    }
    checks.Equal(sum, source.size() + 4, "the volumes hold the source and the spanning marker");
    DeleteFileA(sourcePath.c_str());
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

// The message boxes' own checks, run on a display of their own. The boxes
// are answered from a second thread, as a person clicks: it waits for a
// dialog window with the caption expected, notes what the box shows, sends
// it the button's command and waits until the box is gone, box after box
// as the script says. A box that does not come within the wait gets Cancel
// (whatever box there is), so that the operation ends and the checks tell.
constexpr const char* kBoxCaption = "QuirnZipSpan under Wine";

struct BoxAnswer {
    const char* caption;
    int button;  // IDOK, IDCANCEL, IDYES, IDNO, ...
};

struct SeenBox {
    std::string caption;
    std::string text;
    std::string buttons;  // the buttons offered, in this order: OK Cancel Yes No Retry
    int defaultButton = 0;  // the button drawn as the default one
    HICON icon = nullptr;
};

struct BoxScript {
    std::vector<BoxAnswer> answers;
    std::vector<SeenBox> seen;
};

BOOL CALLBACK FindIcon(HWND child, LPARAM result) {
    char kind[16] = {};
    GetClassNameA(child, kind, sizeof kind);
    if (_stricmp(kind, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HICON*>(result) = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        return FALSE;
    }
    return TRUE;
}

SeenBox Look(HWND box) {
    SeenBox seen;
    char text[1024] = {};
    GetWindowTextA(box, text, sizeof text);
    seen.caption = text;
    text[0] = '\0';
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the message's static text
    seen.text = text;
    const struct {
        int id;
        const char* name;
    } buttons[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}, {IDYES, "Yes"}, {IDNO, "No"}, {IDRETRY, "Retry"}};
    for (const auto& b : buttons) {
        HWND button = GetDlgItem(box, b.id);
        if (button == nullptr) continue;
        seen.buttons += std::string(seen.buttons.empty() ? "" : " ") + b.name;
        if ((GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) seen.defaultButton = b.id;
    }
    EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&seen.icon));
    return seen;
}

DWORD WINAPI AnswerBoxes(void* parameter) {
    auto* script = static_cast<BoxScript*>(parameter);
    for (const BoxAnswer& answer : script->answers) {
        HWND box = nullptr;
        for (int wait = 0; wait < 600 && box == nullptr; ++wait) {
            box = FindWindowA("#32770", answer.caption);
            if (box == nullptr) Sleep(50);
        }
        if (box == nullptr) {
            if (HWND other = FindWindowA("#32770", nullptr)) {
                script->seen.push_back(Look(other));
                PostMessageA(other, WM_COMMAND, IDCANCEL, 0);
            }
            return 1;
        }
        script->seen.push_back(Look(box));
        PostMessageA(box, WM_COMMAND, answer.button, 0);
        for (int wait = 0; wait < 600 && IsWindow(box); ++wait) Sleep(50);
    }
    return 0;
}

// Runs an operation while a second thread answers its boxes by the script;
// returns the operation's result and leaves in script.seen what was shown.
template <typename Operation>
int32_t WithBoxesAnswered(BoxScript& script, Operation operation) {
    HANDLE answerer = CreateThread(nullptr, 0, AnswerBoxes, &script, 0, nullptr);
    const int32_t result = operation();
    WaitForSingleObject(answerer, 60000);
    CloseHandle(answerer);
    return result;
}

void CheckBoxes(Checks& checks, const std::vector<SeenBox>& seen, std::size_t count, const std::string& caption,
                const std::string& text, const std::string& buttons, int defaultButton, LPCSTR icon,
                const std::string& what) {
    checks.Equal(seen.size(), count, what + ": boxes shown");
    const HICON expectedIcon = icon != nullptr ? LoadIconA(nullptr, icon) : nullptr;
    for (const SeenBox& box : seen) {
        checks.Equal(box.caption, caption, what + ": the caption");
        checks.Equal(box.text, text, what + ": the text");
        checks.Equal(box.buttons, buttons, what + ": the buttons");
        checks.Equal(box.defaultButton, defaultButton, what + ": the default button");
        checks.That(box.icon == expectedIcon, what + (icon ? ": the icon" : ": no icon"));
    }
}

// The library's questions as real boxes: asked for a disk in an empty floppy
// drive, a box with OK and Cancel and the host's caption (OK with
// still no disk asks again, Cancel ends the operation with 347); asked for
// the last disk of a set, the same with the stop icon; asked whether to
// overwrite an existing numbered volume, a box captioned "Confirm" with
// Yes, No and Cancel, No the default and the exclamation icon (No asks
// again about the same file, Yes replaces it).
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
    const Bytes source = wine_host::BuildStoredZip({{"a.txt", Bytes(10, 'a')}});
    checks.That(WriteFileBytes(sourcePath, source), "write a source archive");

    const uint8_t yes = 1, no = 0;
    lib.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &yes);
    lib.SetProperty(QZS_PROPERTY_MESSAGE_CAPTION, kBoxCaption);

    BoxScript insert{{{kBoxCaption, IDOK}, {kBoxCaption, IDCANCEL}}, {}};
    reports.clear();
    prompts = 0;
    checks.Equal(WithBoxesAnswered(insert, [&] { return lib.Span(sourcePath.c_str(), "A:\\set.zip"); }), -7,
                 "Span cancelled in a message box");
    checks.That(reports.size() == 1 && reports[0].code == 347, "reports 347 User canceled operation");
    checks.Equal(prompts, 0, "the prompt callback is not asked while boxes are on");
    CheckBoxes(checks, insert.seen, 2, kBoxCaption, "Please insert disk volume 1 in drive: A", "OK Cancel", IDOK,
               nullptr, "insert a disk (OK with no disk asks again)");

    BoxScript last{{{kBoxCaption, IDCANCEL}}, {}};
    reports.clear();
    checks.Equal(WithBoxesAnswered(last, [&] { return lib.UnSpan("A:\\set.zip", (work + "joined.zip").c_str()); }),
                 -7, "UnSpan cancelled in a message box");
    checks.That(reports.size() == 1 && reports[0].code == 347, "reports 347 User canceled operation");
    CheckBoxes(checks, last.seen, 1, kBoxCaption, "Please insert last disk in drive: A", "OK Cancel", IDOK,
               IDI_HAND, "insert the last disk");
    wine_host::DefineWineDrive('A', DRIVE_NO_ROOT_DIR, "");

    // A numbered volume from an earlier run is in the way.
    const std::string setDir = work + "numbered\\";
    CreateDirectoryA(setDir.c_str(), nullptr);
    const std::string firstVolume = setDir + "set001.zip";
    checks.That(WriteFileBytes(firstVolume, Bytes(20, 'x')), "an old set001.zip");
    BoxScript overwrite{{{"Confirm", IDNO}, {"Confirm", IDYES}}, {}};
    reports.clear();
    checks.Equal(WithBoxesAnswered(overwrite, [&] { return lib.Span(sourcePath.c_str(), (setDir + "set.zip").c_str()); }),
                 0, "Span over an existing numbered volume, answered No, then Yes");
    checks.That(!ErrorReported(), "it reports no error");
    CheckBoxes(checks, overwrite.seen, 2, "Confirm",
               "There is already a file " + firstVolume + "\nDo you want to overwrite it", "Cancel Yes No", IDNO,
               IDI_EXCLAMATION, "overwrite a file (No asks again)");
    Bytes volume;
    checks.That(ReadFileBytes(firstVolume, volume) && volume.size() == source.size() + 4 && volume[2] == 7 &&
                    volume[3] == 8,
                "Yes replaced the old file with the volume");

    lib.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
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
// the last is filled up, and the set joins back to the source, starting
// with the first disk in the drive. False when there are no such disks.
bool CheckFullFloppies(Checks& checks, const Library& lib, const std::string& work) {
    const char* disks = std::getenv("QZS_FLOPPY_DISKS");
    const char* count = std::getenv("QZS_FLOPPY_COUNT");
    if (disks == nullptr || count == nullptr) return false;
    person = FloppyPerson{};
    person.unixBase = std::string(disks) + "/";
    person.windowsBase = wine_host::DosPathOf(person.unixBase);
    if (!person.windowsBase.empty() && person.windowsBase.back() != '\\') person.windowsBase += '\\';
    person.available = std::atoi(count);
    if (!checks.That(!person.windowsBase.empty(), "the floppy disks have a Windows path")) return true;

    std::vector<wine_host::ZipMember> members;
    for (std::uint32_t n = 0; n < 4; ++n) {
        members.push_back({"part" + std::to_string(n) + ".bin", wine_host::NoiseBytes(800000, 10 + n)});
    }
    const Bytes source = wine_host::BuildStoredZip(members);
    const std::string sourcePath = work + "large-source.zip";
    const std::string joinedPath = work + "large-joined.zip";
    DeleteFileA(joinedPath.c_str());
    if (!checks.That(WriteFileBytes(sourcePath, source), "write a 3 MB source archive")) return true;

    person.active = true;
    if (!checks.That(person.Insert(1), "a blank 1.44 MB disk goes into A:")) return true;
    uint64_t freeBytes = 0;
    ULARGE_INTEGER available{}, total{};
    checks.That(GetDiskFreeSpaceExA("A:\\", &available, &total, nullptr) && total.QuadPart == 1474560,
                "A: holds 1474560 bytes");

    reports.clear();
    prompts = 0;
    checks.Equal(lib.Span(sourcePath.c_str(), "A:\\set.zip"), 0, "Span onto full-size floppy disks");
    checks.That(!ErrorReported(), "Span onto full-size floppy disks reports no error");
    checks.Equal(person.lastDisk, 3, "the set takes three disks");
    checks.That(DisksAskedFor(person.asked) == OneTo(3), "Span asks for every disk in turn");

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

    Bytes lastVolume;
    checks.That(ReadFileBytes(person.DiskDirectory(person.lastDisk) + "set.zip", lastVolume) &&
                    CentralDirectoryOnLastVolume(lastVolume),
                "the central directory lies on the last disk");

    person.Insert(1);
    person.asked.clear();
    reports.clear();
    prompts = 0;
    checks.Equal(lib.UnSpan("A:\\set.zip", joinedPath.c_str()), 0, "UnSpan from full-size floppy disks");
    checks.That(!ErrorReported(), "UnSpan from full-size floppy disks reports no error");
    Bytes joined;
    checks.That(ReadFileBytes(joinedPath, joined) && joined == source,
                "the archive joined from full-size disks is the source byte for byte");
    CheckJoinQuestions(checks, person.asked, person.lastDisk, "UnSpan from full-size floppy disks");

    person.active = false;
    wine_host::DefineWineDrive('A', DRIVE_NO_ROOT_DIR, "");
    DeleteFileA(sourcePath.c_str());
    DeleteFileA(joinedPath.c_str());
    return true;
}

// The 64-bit volume size and progress callback of the 32-bit DLL: int64_t
// values read from where the host points, and passed to a stdcall callback.
void CheckSixtyFourBitSettings(Checks& checks, const Library& lib, const std::string& work, const Bytes& source) {
    const std::string dir = work + "wide\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    for (int n = 1; n <= 9; ++n) DeleteFileA((dir + "set00" + std::to_string(n) + ".zip").c_str());
    const std::string sourcePath = dir + "source.zip";
    if (!checks.That(WriteFileBytes(sourcePath, source), "write the source archive")) return;

    const int64_t volumeSize = 65536;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE_64, &volumeSize);
    lib.SetCallback(QZS_CALLBACK_PROGRESS_64, reinterpret_cast<void*>(&OnProgress64));
    progressEvents = 0;
    wideEvents = 0;
    wideBytes = 0;
    wideTotal = -1;
    checks.Equal(lib.Span(sourcePath.c_str(), (dir + "set.zip").c_str()), 0, "Span with the 64-bit settings");
    lib.SetCallback(QZS_CALLBACK_PROGRESS_64, nullptr);
    const int32_t unbounded = 0;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &unbounded);

    std::size_t volumes = 0, largest = 0, total = 0;
    for (int n = 1; n <= 9; ++n) {
        Bytes volume;
        if (!ReadFileBytes(dir + "set00" + std::to_string(n) + ".zip", volume)) break;
        ++volumes;
        largest = std::max(largest, volume.size());
        total += volume.size();
    }
    checks.That(volumes >= 3 && largest <= 65536, "the 64-bit volume size bounds the volumes");
    checks.Equal(progressEvents, 0, "the 32-bit progress callback hears nothing while the 64-bit one is registered");
    checks.That(wideEvents > 0, "the 64-bit progress callback hears the events");
    checks.Equal(wideTotal, static_cast<int64_t>(source.size() + 4), "its total is the bytes to write");
    checks.Equal(wideBytes, static_cast<int64_t>(total), "its pieces add up to the volumes");
}

// Span's read-back (property 13) through the DLL: every volume, whatever
// its size, is read back past the system's cache in whole sectors, the
// last read giving the short count of a partial sector (the Win32 platform
// refuses any other read, as Windows does, though Wine would take it), and
// the set joins back, checked, to the source. Volumes of one read with a
// short count, of whole reads and a read at the end, and of whole reads and
// a last one of one byte.
void CheckReadBack(Checks& checks, const Library& lib, const std::string& work) {
    const std::string dir = work + "read-back\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    const Bytes source = wine_host::BuildStoredZip({{"noise.bin", wine_host::NoiseBytes(2300000, 3)}});
    const std::string sourcePath = dir + "source.zip";
    if (!checks.That(WriteFileBytes(sourcePath, source), "write the source archive")) return;
    const uint8_t on = 1, off = 0;
    lib.SetProperty(QZS_PROPERTY_VERIFY_VOLUMES, &on);
    lib.SetProperty(QZS_PROPERTY_VERIFY_JOIN, &on);
    // Volume n of the set named after stem.
    auto volumeName = [](const std::string& stem, int n) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", n);
        return stem + digits + ".zip";
    };
    for (int32_t volumeSize : {65537, 1 << 20, (1 << 20) + 1}) {
        const std::string size = std::to_string(volumeSize);
        const std::string stem = dir + "v" + size + "-";
        for (int n = 1; n <= 99; ++n) DeleteFileA(volumeName(stem, n).c_str());
        lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &volumeSize);
        reports.clear();
        checks.Equal(lib.Span(sourcePath.c_str(), (stem + ".zip").c_str()), 0, "Span with read-back, volumes of " + size);
        checks.That(!ErrorReported(), "it reports no error");
        std::vector<std::string> volumes;
        Bytes whole;
        for (int n = 1; n <= 99; ++n) {
            Bytes volume;
            if (!ReadFileBytes(volumeName(stem, n), volume)) break;
            if (n == 1) checks.Equal(volume.size(), static_cast<std::size_t>(volumeSize), "the first volume is full");
            volumes.push_back(volumeName(stem, n));
            whole.insert(whole.end(), volume.begin(), volume.end());
        }
        std::vector<std::string> readBack;
        for (const Report& r : reports) {
            if (r.code == 0 && r.text.rfind("Checking: ", 0) == 0) readBack.push_back(r.text.substr(10));
        }
        checks.That(volumes.size() >= 2 && readBack == volumes, "each of its " + std::to_string(volumes.size()) +
                                                                    " volumes was read back, in order");
        checks.Equal(whole.size(), source.size() + 4, "the volumes hold the source and the spanning marker");
        if (volumes.empty()) continue;
        // Joined back, and the joined archive checked.
        const std::string joinedPath = stem + "joined.zip";
        DeleteFileA(joinedPath.c_str());
        reports.clear();
        checks.Equal(lib.UnSpan(volumes.back().c_str(), joinedPath.c_str()), 0, "checked UnSpan of that set");
        checks.That(!ErrorReported(), "it reports no error");
        Bytes joined;
        checks.That(ReadFileBytes(joinedPath, joined) && joined == source, "it gives back the source byte for byte");
    }
    lib.SetProperty(QZS_PROPERTY_VERIFY_VOLUMES, &off);
    lib.SetProperty(QZS_PROPERTY_VERIFY_JOIN, &off);
    const int32_t unbounded = 0;
    lib.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &unbounded);
}

}  // namespace

// Exit code of a run whose checks could not be made here (ctest: skipped).
constexpr int kSkipped = 77;

int main(int argc, char** argv) {
    Checks checks;
    // Each group runs on its own, in a work directory of its own: the runs
    // may overlap.
    const std::string group = argc > 1 ? argv[1] : "";
    if (!group.empty() && group != "--erase-disks" && group != "--full-floppies" && group != "--message-boxes") {
        std::printf("unknown argument %s\n", group.c_str());
        return 2;
    }
    const std::string dir = ProgramDirectory();
    const std::string dllPath = dir + "QuirnZipSpan.dll";
    const std::string work = dir + (group.empty() ? "host" : group.substr(2)) + "-work\\";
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

    if (group == "--message-boxes") {
        CheckMessageBoxes(checks, lib, work);
        return checks.Summary();
    }
    // The floppy drive is Wine's own: elsewhere there is no way to swap disks.
    const bool underWine = wine_host::RunningUnderWine();
    if (group == "--erase-disks") {
        if (!underWine) {
            std::printf("skipped: the floppy drive A: is emulated with Wine's mount manager\n");
            return kSkipped;
        }
        CheckEraseDisks(checks, lib, work);
        return checks.Summary();
    }
    if (group == "--full-floppies") {
        if (!underWine || !CheckFullFloppies(checks, lib, work)) {
            std::printf("skipped: no full-size floppy disks at hand (QZS_FLOPPY_DISKS)\n");
            return kSkipped;
        }
        return checks.Summary();
    }
    CheckResources(checks, lib, dllPath);
    CheckIsLast(checks, lib, work);
    const Bytes source = wine_host::BuildStoredZip({{"readme.txt", Bytes(100, 'r')},
                                                    {"big.bin", wine_host::NoiseBytes(150000, 1)},
                                                    {"dir/more.bin", wine_host::NoiseBytes(40000, 2)}});
    const std::vector<Bytes> volumes = CheckRoundTrip(checks, lib, work, source);
    CheckSixtyFourBitSettings(checks, lib, work, source);
    CheckReadBack(checks, lib, work);
    if (underWine && volumes.size() >= 2) {
        CheckFloppySet(checks, lib, work, source, volumes);
        CheckBoxWithoutDisplay(checks, lib, work);
    }
    return checks.Summary();
}
