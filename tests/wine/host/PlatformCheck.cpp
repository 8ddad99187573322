// Checks the Win32 platform against the real system (run under Wine): path
// parts, files and their times, reads from the medium, lookups by name,
// directory searches, deletion, temporary names, drives, the message pump,
// the cursor and the string table. This program carries the message table
// as its own resource, so its module plays the DLL's part for LoadString.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "HostChecks.h"
#include "support/MediumReadCases.h"
#include "platform/win32/Win32Platform.h"
// windows.h with the macros that clash with the platform's names removed.
#include "platform/win32/WindowsApi.h"

namespace {

using qzs::FileHandle;
using qzs::kNoFile;
using qzs::win32::Win32Platform;
using wine_host::Checks;

// The result keeps its trailing backslash, so names can be appended directly: C:\t\check.exe gives
// C:\t\. Without a backslash, npos + 1 wraps to 0 and the result is empty.
std::string ProgramDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of('\\') + 1);
}

// Asks Windows directly, not the platform under test, so a wrong answer there cannot hide itself.
// It is true for directories as well as files.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Replaces whatever the file held. Binary mode matters to CheckMediumReads, whose content includes
// newline bytes that text mode would expand, shifting all that follows. A failed open is not
// reported here.
void Touch(const std::string& path, const std::string& content = "x") {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
}

// Each path is tested twice from one expected value: the root has to be the drive part plus one
// backslash. A path without a drive therefore has the root "\", and a share keeps both its server
// and share name.
void CheckPaths(Checks& checks, Win32Platform& p) {
    struct Case {
        const char* path;
        const char* drivePart;
    };
    const Case cases[] = {
        {"A:\\backup.zip", "A:"},
        {"a:", "a:"},
        {"C:dir\\x.zip", "C:"},
        {"\\\\server\\share\\dir\\x.zip", "\\\\server\\share"},
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server\\", "\\\\server"},
        {"\\dir\\x.zip", ""},
        {"x.zip", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        checks.Equal(p.DrivePartOf(c.path), std::string(c.drivePart), std::string("drive part of ") + c.path);
        checks.Equal(p.DriveRootOf(c.path), std::string(c.drivePart) + "\\",
                     std::string("drive root of ") + c.path);
    }
    checks.That(p.IsPathDelimiter('\\') && p.IsPathDelimiter(':') && !p.IsPathDelimiter('/') &&
                    !p.IsPathDelimiter('.'),
                "path delimiters are \\ and :");
    checks.Equal(p.PathSeparator(), '\\', "path separator");
}

// Takes one file through its whole life, so the steps depend on their order: the date set while it
// is being written is looked for again after closing and renaming. Without the first handle
// nothing else can be tested, hence the early return.
void CheckFiles(Checks& checks, Win32Platform& p, const std::string& work) {
    const std::string path = work + "data.bin";
    FileHandle out = p.CreateReadWrite(path);
    if (!checks.That(out != kNoFile, "CreateReadWrite creates a file")) return;
    checks.Equal(p.OpenRead(path), kNoFile, "a file being written is shared with nobody");
    checks.Equal(p.Write(out, "0123456789", 10), 10, "Write");
    checks.Equal(p.Seek(out, 2, qzs::SeekOrigin::Begin), std::int64_t{2}, "Seek from the start");
    checks.Equal(p.Seek(out, 3, qzs::SeekOrigin::Current), std::int64_t{5}, "Seek from here");
    checks.Equal(p.Seek(out, -1, qzs::SeekOrigin::End), std::int64_t{9}, "Seek from the end");
    char got[16] = {};
    // The last seek left the position at 9 of 10 bytes, so a request for 16 can give only one.
    checks.Equal(p.Read(out, got, 16), 1, "Read stops at the end of the file");
    checks.Equal(got[0], '9', "Read returns the bytes written");
    checks.Equal(p.Read(out, got, 16), 0, "Read at the end gives 0");
    checks.Equal(p.GetFileSize(out), std::int64_t{10}, "GetFileSize");
    checks.Equal(p.Seek(out, -20, qzs::SeekOrigin::Begin), std::int64_t{-1}, "a seek before the start fails");

    // 2025-06-15 14:30:20 local time, in DOS form; seconds are even.
    const std::uint32_t dosTime = (((2025u - 1980u) << 9 | 6u << 5 | 15u) << 16) | (14u << 11 | 30u << 5 | 10u);
    // The date fills the high half and the time the low half, 0x5ACF73CA here; seconds are stored
    // halved, 20 as 10, so an odd number could not come back unchanged. The time is set after the
    // last write, because a further write would move it on.
    checks.That(p.SetFileDosTime(out, dosTime), "SetFileDosTime");
    std::uint32_t read = 0;
    checks.That(p.GetFileDosTime(out, read), "GetFileDosTime");
    checks.Equal(read, dosTime, "the DOS time comes back unchanged");
    checks.That(p.Close(out), "Close");

    FileHandle in = p.OpenRead(path);
    checks.That(in != kNoFile, "OpenRead");
    FileHandle second = p.OpenRead(path);
    checks.That(second != kNoFile, "a file being read may be read by others");
    checks.Equal(p.CreateReadWrite(path), kNoFile, "but not written");
    // Both readers are closed before the renaming and deleting below, which an open handle could
    // prevent.
    p.Close(second);
    p.Close(in);

    qzs::FileFacts facts;
    checks.That(p.FindFile(path, facts), "FindFile finds a file");
    checks.Equal(facts.dosTime, dosTime, "FindFile gives the last-write time in DOS form");
    checks.Equal(facts.attributes & qzs::kAttrDirectory, 0u, "a file is no directory");
    // work ends in a backslash, which is cut off here so that the path ends in the directory's own
    // name.
    checks.That(p.FindFile(work.substr(0, work.size() - 1), facts) && (facts.attributes & qzs::kAttrDirectory),
                "FindFile finds a directory, marked as one");
    checks.That(!p.FindFile(work + "nothing.zip", facts), "FindFile of a missing name");
    checks.Equal(p.GetLastError(), 2u, "it fails with file not found");
    // data.bin exists and would match this pattern, so a lookup that expanded wildcards would
    // succeed and be noticed.
    checks.That(!p.FindFile(work + "*.bin", facts), "FindFile takes no pattern");

    const std::string missing = work + "missing.zip";
    checks.Equal(p.OpenRead(missing), kNoFile, "OpenRead of a missing file");
    // This call comes between the failure and the question about it. The platform has to keep the
    // code of the failed OpenRead, 2, rather than report whatever state a later successful call
    // leaves behind.
    p.GetDriveType("C:\\");
    checks.Equal(p.GetLastError(), 2u, "the error code outlives later calls that succeed");

    // Renaming keeps the date and replaces a file, never a directory.
    const std::string renamed = work + "renamed.bin";
    // The target gets other content and a fresh date, so finding dosTime under the new name
    // afterwards shows that data.bin really took its place.
    Touch(renamed, "an older file of that name");
    checks.That(p.RenameFile(path, renamed, true), "RenameFile onto an existing file replaces it");
    checks.That(!Exists(path) && p.FindFile(renamed, facts) && facts.dosTime == dosTime,
                "the renamed file keeps its last-write time");
    checks.That(!p.RenameFile(renamed, work.substr(0, work.size() - 1), true), "RenameFile onto a directory fails");
    checks.That(!p.RenameFile(work.substr(0, work.size() - 1), work + "moved", true), "a directory is not renamed");
    // The old name is restored because the attribute and deletion checks that follow use path
    // again.
    checks.That(p.RenameFile(renamed, path, true) && Exists(path), "RenameFile back");

    checks.That(p.SetFileAttributes(path, qzs::kAttrReadOnly), "SetFileAttributes read-only");
    checks.That(!p.DeleteFile(path), "a read-only file is not deleted");
    // The attribute has to be cleared first; the && keeps the deletion from being tried if that
    // fails.
    checks.That(p.SetFileAttributes(path, qzs::kAttrNormal) && p.DeleteFile(path),
                "after FILE_ATTRIBUTE_NORMAL it is");
    checks.That(!Exists(path), "the file is gone");

    const std::string newer = work + "newer.zip";
    FileHandle made = p.CreateReadWrite(newer);
    checks.That(made != kNoFile && p.Write(made, "new", 3) == 3 && p.FlushFile(made), "FlushFile");
    p.Close(made);
    checks.That(p.FlushDirectoryOf(newer), "FlushDirectoryOf has nothing to do");
    // path was deleted above and is made anew, so that the next rename meets an existing file. The
    // three renames then go from refused, to replacing, to a free name, which leaves only newer to
    // delete.
    Touch(path);
    checks.That(!p.RenameFile(newer, path, false), "RenameFile does not replace unless asked");
    checks.Equal(p.GetLastError(), static_cast<std::uint32_t>(qzs::kErrorAlreadyExists), "it fails with already exists");
    checks.That(p.RenameFile(newer, path, true) && !Exists(newer) && Exists(path), "RenameFile replaces when asked");
    checks.That(p.RenameFile(path, newer, false) && Exists(newer) && !Exists(path), "RenameFile to a free name");
    p.DeleteFile(newer);
}

// Reads past the cache (FILE_FLAG_NO_BUFFERING) are whole sectors: Windows
// refuses others, Wine takes any, and the platform refuses them itself, so
// that a read-back that would fail on Windows fails here too. The file's
// last, partial sector comes with the short count. Reads of a file opened
// as usual take any shape, on a handle that a medium file had before.
void CheckMediumReads(Checks& checks, Win32Platform& p, const std::string& work) {
    const std::string path = work + "volume.bin";
    std::string content(static_cast<std::size_t>(qzs::test::kMediumCaseFileSize), '\0');
    // i * 7 alone repeats every 256 bytes, so all sectors would look alike. Adding i / 4096 makes
    // neighbouring 4096-byte blocks differ: byte 0 is 0 and byte 4096 is 1, so a read that lands
    // one block off is caught.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    Touch(path, content);
    // The bufferOffset and count of a case must fit into this room together.
    const std::size_t room = (1u << 20) + 4096;
    // VirtualAlloc returns page-aligned memory, which leaves the alignment of each buffer to the
    // case's bufferOffset alone. Memory from new or malloc could be misaligned by itself and spoil
    // the unbuffered cases.
    auto* memory = static_cast<char*>(VirtualAlloc(nullptr, room, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!checks.That(memory != nullptr, "memory for the medium reads")) return;
    for (const qzs::test::MediumReadCase& c : qzs::test::kMediumReadCases) {
        // The medium goes first, so that the ordinary open after it may receive the handle value
        // just closed. If the platform still applied its whole-sector rule to that value, the
        // second read would be refused.
        for (bool fromMedium : {true, false}) {
            const std::string what = std::string(fromMedium ? "from the medium: " : "as usual: ") + c.what;
            FileHandle file = fromMedium ? p.OpenReadFromMedium(path) : p.OpenRead(path);
            if (file == kNoFile) {
                checks.That(false, "open " + what);
                continue;
            }
            p.Seek(file, c.position, qzs::SeekOrigin::Begin);
            const std::int64_t left = qzs::test::kMediumCaseFileSize - c.position;
            // For the medium the table says what is expected, with a negative number for a refused
            // read. An ordinary read gives the smaller of what is asked for and what is left: 512
            // bytes asked with 100 left gives 100, and a position past the end gives 0.
            const std::int32_t expected =
                fromMedium ? c.got : static_cast<std::int32_t>(std::min<std::int64_t>(c.count, left < 0 ? 0 : left));
            char* into = memory + c.bufferOffset;
            checks.Equal(p.Read(file, into, c.count), expected, what);
            if (expected < 0) {
                checks.Equal(p.GetLastError(), 87u, "it fails with invalid parameter");
                // A seek of 0 from the current place only reports the position, which shows that
                // the refused read did not move it.
                checks.Equal(p.Seek(file, 0, qzs::SeekOrigin::Current), c.position, "and reads nothing");
            } else if (expected > 0) {
                checks.That(content.compare(static_cast<std::size_t>(c.position), static_cast<std::size_t>(expected),
                                            into, static_cast<std::size_t>(expected)) == 0,
                            "the bytes read are the file's");
            }
            p.Close(file);
        }
    }
    // With MEM_RELEASE the size has to be 0; the whole reservation is given back.
    VirtualFree(memory, 0, MEM_RELEASE);
    p.DeleteFile(path);
}

// Builds a small tree and takes it apart again piece by piece. Each removal has to succeed,
// because the last check needs the directory to be empty.
void CheckSearchAndRemoval(Checks& checks, Win32Platform& p, const std::string& work) {
    const std::string dir = work + "tree\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "sub").c_str(), nullptr);
    Touch(dir + "a.txt");
    Touch(dir + "b.txt");

    std::set<std::string> names;
    bool subIsDirectory = false;
    // The search lives only inside this if, so it is gone before the directory is removed; a
    // search still open could hold the directory.
    if (auto search = p.FindFirst(dir + "*.*")) {
        qzs::SearchEntry entry;
        while (search->Next(entry)) {
            // A set makes the order of the entries irrelevant, and "." and ".." may be among them
            // without disturbing the checks.
            names.insert(entry.name);
            if (entry.name == "sub") subIsDirectory = (entry.attributes & qzs::kAttrDirectory) != 0;
        }
    }
    checks.That(names.count("a.txt") && names.count("b.txt") && names.count("sub"),
                "the search yields every entry");
    checks.That(subIsDirectory, "a directory is marked as one");
    checks.That(p.FindFirst(dir + "none\\*.*") == nullptr, "a search of a missing directory");

    checks.That(!p.RemoveDirectory(dir), "a directory with content stays");
    checks.That(p.RemoveDirectory(dir + "sub"), "RemoveDirectory");

    std::string temp;
    checks.That(p.GetTempFileName(dir, "zip", temp), "GetTempFileName");
    std::string tempName = temp.substr(temp.find_last_of('\\') + 1);
    // The name is compared in capitals because the case of its letters is not part of what is
    // checked: zip1A2B.tmp passes as well. The size test below comes before the substr, whose
    // start would otherwise wrap for a name shorter than four characters.
    for (char& c : tempName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    checks.That(temp.rfind(dir, 0) == 0 && tempName.rfind("ZIP", 0) == 0 &&
                    tempName.size() > 4 && tempName.substr(tempName.size() - 4) == ".TMP",
                "the temporary name is zipXXXX.TMP in the directory: " + temp);
    checks.That(Exists(temp), "the temporary file exists");
    checks.That(!p.GetTempFileName(dir + "none\\", "zip", temp), "no temporary name in a missing directory");

    // A name with a wildcard would make the shell delete every match.
    checks.That(p.ShellDelete(dir + "*.txt", false) != 0, "ShellDelete refuses a pattern");
    checks.That(Exists(dir + "a.txt") && Exists(dir + "b.txt"), "and deletes nothing");
    checks.Equal(p.ShellDelete(dir + "a.txt", false), 0, "ShellDelete for good");
    checks.That(!Exists(dir + "a.txt") && Exists(dir + "b.txt"), "only that file is gone");
    checks.Equal(p.ShellDelete(dir + "b.txt", true), 0, "ShellDelete to the recycle bin");
    checks.That(!Exists(dir + "b.txt"), "the file has left its place");
    checks.That(p.ShellDelete(dir + "b.txt", false) != 0, "ShellDelete of a missing file fails");
    // temp must still hold the first name, although a failing GetTempFileName was given the same
    // variable. Were it changed, the file would stay and the directory could not be removed.
    p.DeleteFile(temp);
    checks.That(p.RemoveDirectory(dir), "an emptied directory is removed");
}

void CheckDrives(Checks& checks, Win32Platform& p, const std::string& work) {
    const std::string root = p.DriveRootOf(work);
    checks.Equal(p.GetDriveType(root), static_cast<std::uint32_t>(qzs::kDriveFixed),
                 "the work directory lies on a fixed drive " + root);
    const std::uint32_t mask = p.GetLogicalDrives();
    // Bit 0 stands for A:, so C: is bit 2 and Z: is bit 25. The work directory has to lie on a
    // drive with a capital letter, not on a network share.
    checks.That((mask & (1u << ('C' - 'A'))) && (mask & (1u << (root[0] - 'A'))),
                "the logical-drive mask holds C: and the work drive");
    // Q: has to be undefined on the machine that runs this; the later failure checks rely on it
    // too.
    checks.Equal(p.GetDriveType("Q:\\"), static_cast<std::uint32_t>(qzs::kDriveNoRootDir),
                 "an undefined drive has no root directory");
    checks.That(p.HasDiskFreeSpaceEx(), "GetDiskFreeSpaceExA is found in kernel32");
    std::uint64_t free = 0, total = 0;
    checks.That(p.GetDiskFreeSpaceEx(root, free, total) && total > 0 && free <= total,
                "GetDiskFreeSpaceEx measures the work drive");
    std::uint32_t sectors = 0, bytes = 0, freeClusters = 0, totalClusters = 0;
    checks.That(p.GetDiskFreeSpace(root, sectors, bytes, freeClusters, totalClusters) && sectors > 0 &&
                    bytes > 0 && totalClusters > 0,
                "GetDiskFreeSpace measures it in clusters");
    checks.That(!p.GetDiskFreeSpaceEx("Q:\\", free, total), "no space on an undefined drive");
    std::string label = "unchanged";
    checks.That(p.GetVolumeInformation(root, label), "GetVolumeInformation of the work drive");
    // The successful call may have filled the label, so it is set again to show that a failing
    // call leaves it alone.
    label = "unchanged";
    checks.That(!p.GetVolumeInformation("Q:\\", label) && label == "unchanged",
                "GetVolumeInformation of an undefined drive fails and leaves the label");
    const std::uint32_t before = p.SetErrorMode(1);
    // The second call does two things: it returns the 1 just set, and it puts back the mode the
    // process had before.
    checks.Equal(p.SetErrorMode(before), 1u, "SetErrorMode returns the previous mode");
}

// Global because the window procedure has no other place for it. It is never reset, so the
// expected 2 holds only if CheckDesktop runs once.
int delivered = 0;
// Everything else must reach DefWindowProcA, including the messages sent during creation: a zero
// answer to WM_NCCREATE would make CreateWindowExA fail.
LRESULT CALLBACK CountingWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_APP) ++delivered;
    return DefWindowProcA(window, message, w, l);
}

// The message pump dispatches what is waiting and returns at once; a quit
// request it meets stays for the host's own loop. The cursor follows the
// operation's state.
void CheckDesktop(Checks& checks, Win32Platform& p) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = CountingWindow;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QzsCountingWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    if (checks.That(window != nullptr, "a message-only window")) {
        // Posted rather than sent, since SendMessage would call the window procedure at once and
        // leave nothing for the pump to do.
        PostMessageA(window, WM_APP, 0, 0);
        PostMessageA(window, WM_APP, 0, 0);
        p.ProcessMessages();
        checks.Equal(delivered, 2, "ProcessMessages dispatches the waiting messages");
        // The queue is now empty; a pump built on a waiting GetMessage would hang here.
        p.ProcessMessages();
        checks.Equal(delivered, 2, "and returns at once when none is waiting");

        PostMessageA(window, WM_APP, 0, 0);
        // The quit request is made between two ordinary messages, with 5 as an exit code to
        // recognise it by.
        PostQuitMessage(5);
        PostMessageA(window, WM_APP, 0, 0);
        p.ProcessMessages();
        MSG message{};
        bool quitKept = false;
        // Empties the queue after the pump. Either pump or loop may deliver the last ordinary
        // message, so only the quit request and its code are checked.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) quitKept = message.wParam == 5;
            else DispatchMessageA(&message);
        }
        checks.That(quitKept, "a quit request stays in the queue for the host");
        DestroyWindow(window);
    }

    p.SetCursor(qzs::Cursor::HourGlass);
    // System cursors are shared: LoadCursorA returns the same handle for the same id, so comparing
    // handles is enough.
    checks.That(GetCursor() == LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)), "the hourglass cursor");
    p.SetCursor(qzs::Cursor::Default);
    checks.That(GetCursor() == LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)), "the arrow cursor again");
}

void CheckStrings(Checks& checks, Win32Platform& p) {
    checks.Equal(p.LoadString(347), std::string("User canceled operation"), "LoadString of 347");
    // The text has to come back with its %s in place, because filling it in is left to the caller.
    checks.Equal(p.LoadString(343), std::string("Not a valid drive: %s"), "LoadString keeps format marks");
    checks.Equal(p.LoadString(9999), std::string(), "LoadString of an id without text");
}

}  // namespace

// The work directory must exist before the checks that write into it; if an earlier run left it
// there, the failed creation does no harm. The checks share one platform object, and their summary
// becomes the exit code.
int main() {
    Checks checks;
    const std::string work = ProgramDirectory() + "platform-work\\";
    CreateDirectoryA(work.c_str(), nullptr);
    Win32Platform platform(GetModuleHandleA(nullptr));
    CheckPaths(checks, platform);
    CheckFiles(checks, platform, work);
    CheckMediumReads(checks, platform, work);
    CheckSearchAndRemoval(checks, platform, work);
    CheckDrives(checks, platform, work);
    CheckDesktop(checks, platform);
    CheckStrings(checks, platform);
    return checks.Summary();
}
