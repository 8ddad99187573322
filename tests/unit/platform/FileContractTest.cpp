// What the core relies on from every platform's file calls, checked once
// against each backend that runs here: the real POSIX system and the
// simulated machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/Platform.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/sim/SimPlatform.h"
#include "support/TempNameShape.h"
#include "unit/platform/TempDirectory.h"

namespace qzs {
namespace {

// A platform with an empty, writable working directory.
class Backend {
public:
    // The tests own a backend through a pointer to this base, so deleting it needs a virtual
    // destructor.
    virtual ~Backend() = default;
    virtual Platform& os() = 0;
    // The working directory, without a trailing separator.
    virtual std::string Work() const = 0;
    // Platform has no call to make a directory; each backend has its own way.
    virtual void MakeDirectory(const std::string& path) = 0;

    // Joins with the platform's own separator, so the tests can use plain names: on the simulated
    // machine a.bin becomes C:\work\a.bin.
    std::string In(const std::string& name) { return Work() + os().PathSeparator() + name; }
};

// Works on real files inside a temporary directory that belongs to this backend.
class PosixBackend : public Backend {
public:
    Platform& os() override { return platform_; }
    std::string Work() const override { return dir_.path(); }
    void MakeDirectory(const std::string& path) override {
        // Makes one level only, so the parent must exist; a failure throws and ends the test.
        std::filesystem::create_directory(path);
    }

private:
    posix::PosixPlatform platform_;
    test::TempDirectory dir_;
};

// Works on a simulated drive C:, which is added before the directory that lies on it.
class SimBackend : public Backend {
public:
    SimBackend() {
        platform_.AddDrive('C', kDriveFixed);
        platform_.MakeDirectory("C:\\work");
    }
    Platform& os() override { return platform_; }
    std::string Work() const override { return "C:\\work"; }
    void MakeDirectory(const std::string& path) override { platform_.MakeDirectory(path); }

private:
    sim::SimPlatform platform_;
};

// Holds a way to make a backend rather than a backend, so tests cannot see files left by one
// another.
struct BackendKind {
    const char* name;
    std::function<std::unique_ptr<Backend>()> make;
};

// Test output names the backend instead of dumping the bytes of the entry.
void PrintTo(const BackendKind& kind, std::ostream* out) { *out << kind.name; }

// A backend added to this list is put through the whole contract.
const BackendKind kBackends[] = {
    {"Posix", [] { return std::make_unique<PosixBackend>(); }},
    {"Sim", [] { return std::make_unique<SimBackend>(); }},
};

// GoogleTest builds a new fixture object for each test, and SetUp gives it a new backend, so tests
// may reuse the same file names.
class FileContract : public ::testing::TestWithParam<BackendKind> {
protected:
    void SetUp() override { backend = GetParam().make(); }

    // Returns the file still open, and the caller must close it. If it cannot be created, a
    // failure is recorded and kNoFile comes back, which callers have to check before using the
    // handle.
    FileHandle CreateWith(const std::string& path, const std::string& content) {
        const FileHandle file = os().CreateReadWrite(path);
        EXPECT_NE(file, kNoFile) << path;
        if (file != kNoFile) {
            EXPECT_EQ(os().Write(file, content.data(), static_cast<std::int32_t>(content.size())),
                      static_cast<std::int32_t>(content.size()));
        }
        return file;
    }
    // Closes the file at once, because an open writer would keep later calls from opening it.
    void Put(const std::string& path, const std::string& content) {
        const FileHandle file = CreateWith(path, content);
        if (file != kNoFile) os().Close(file);
    }
    // Failures come back as marker texts, so a comparison with the expected content fails and
    // names the reason. A file of 11 bytes is read as 7, then 4, then 0, which ends the loop.
    std::string ReadAll(const std::string& path) {
        const FileHandle file = os().OpenRead(path);
        if (file == kNoFile) return "<cannot open>";
        std::string content;
        char buffer[7];  // small, so that reads end inside and at the file's end
        std::int32_t got;
        while ((got = os().Read(file, buffer, sizeof buffer)) > 0) content.append(buffer, got);
        // Reached both at the end of the file and after a failed read, so the handle is closed
        // either way.
        os().Close(file);
        return got < 0 ? "<read failed>" : content;
    }

    Platform& os() { return backend->os(); }
    std::string In(const std::string& name) { return backend->In(name); }

    // Null until SetUp has run, so os() and In() must not be used in a constructor.
    std::unique_ptr<Backend> backend;
};

// The upper half is the date: 44 years after 1980, month 6, day 15. The lower half is the time:
// hour 10, minute 20 and 15 units of two seconds. An even number of seconds is needed for the
// value to survive the round trip exactly.
constexpr std::uint32_t kSomeDosTime = (0x58CFu << 16) | 0x528Fu;  // 2024-06-15 10:20:30

TEST_P(FileContract, WrittenBytesReadBackAtEveryPosition) {
    const FileHandle file = CreateWith(In("a.bin"), "hello world");
    ASSERT_NE(file, kNoFile);
    EXPECT_EQ(os().GetFileSize(file), 11);
    EXPECT_EQ(os().Seek(file, 6, SeekOrigin::Begin), 6);
    char buffer[16] = {};
    EXPECT_EQ(os().Read(file, buffer, 16), 5);  // up to the end, no further
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(os().Read(file, buffer, 16), 0);
    // Five bytes back from the end at 11 is position 6, and six back from there is the start.
    EXPECT_EQ(os().Seek(file, -5, SeekOrigin::End), 6);
    EXPECT_EQ(os().Seek(file, -6, SeekOrigin::Current), 0);
    // A target before the start is refused and must not move the position: the J written next has
    // to land on the first byte.
    EXPECT_EQ(os().Seek(file, -1, SeekOrigin::Begin), -1);
    // Overwriting in the middle keeps the rest.
    EXPECT_EQ(os().Write(file, "J", 1), 1);
    // Writing nothing is a success with a count of 0, not an error.
    EXPECT_EQ(os().Write(file, "", 0), 0);
    EXPECT_TRUE(os().Close(file));
    EXPECT_EQ(ReadAll(In("a.bin")), "Jello world");
}

TEST_P(FileContract, CreatingAnExistingFileEmptiesIt) {
    Put(In("a.bin"), "old and long content");
    Put(In("a.bin"), "new");
    EXPECT_EQ(ReadAll(In("a.bin")), "new");
}

TEST_P(FileContract, ReadersShareAFileWithReadersAndAWriterWithNobody) {
    Put(In("a.zip"), "archive");
    const FileHandle reader = os().OpenRead(In("a.zip"));
    ASSERT_NE(reader, kNoFile);
    const FileHandle secondReader = os().OpenRead(In("a.zip"));
    EXPECT_NE(secondReader, kNoFile);
    // Creating over a file being read must not empty it.
    EXPECT_EQ(os().CreateReadWrite(In("a.zip")), kNoFile);
    // 32 is the Windows code for a sharing violation. The POSIX backend has to report the same
    // number, as the core sees only these codes.
    EXPECT_EQ(os().GetLastError(), 32u);
    os().Close(secondReader);
    char buffer[16] = {};
    // All 7 bytes are still there, so the refused create did not empty the file before failing.
    EXPECT_EQ(os().Read(reader, buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer, 7), "archive");
    os().Close(reader);

    // Possible only now that both readers are closed.
    const FileHandle writer = os().CreateReadWrite(In("a.zip"));
    ASSERT_NE(writer, kNoFile);
    EXPECT_EQ(os().OpenRead(In("a.zip")), kNoFile);
    EXPECT_EQ(os().GetLastError(), 32u);
    EXPECT_EQ(os().CreateReadWrite(In("a.zip")), kNoFile);
    os().Close(writer);
    // Closing the writer must release its hold on the file.
    const FileHandle afterwards = os().OpenRead(In("a.zip"));
    EXPECT_NE(afterwards, kNoFile);
    os().Close(afterwards);
}

TEST_P(FileContract, OpenReadFailsForMissingFilesAndDirectories) {
    backend->MakeDirectory(In("sub"));
    EXPECT_EQ(os().OpenRead(In("missing.zip")), kNoFile);
    EXPECT_EQ(os().GetLastError(), 2u);
    // A plain read-only open of a directory succeeds on POSIX, so that backend must refuse it
    // itself and report 5, the Windows code for access denied.
    EXPECT_EQ(os().OpenRead(In("sub")), kNoFile);
    EXPECT_EQ(os().GetLastError(), 5u);
    // A name in a directory that does not exist is "path not found".
    const std::string inMissing = In("missing") + os().PathSeparator() + "a.zip";
    EXPECT_EQ(os().OpenRead(inMissing), kNoFile);
    EXPECT_EQ(os().GetLastError(), 3u);
    EXPECT_EQ(os().CreateReadWrite(inMissing), kNoFile);
    EXPECT_EQ(os().GetLastError(), 3u);
}

TEST_P(FileContract, LastWriteTimeSetOnAHandleIsSeenByNameAndByHandle) {
    const FileHandle file = CreateWith(In("t.zip"), "x");
    ASSERT_NE(file, kNoFile);
    // Set after the content is written, since a later write would move the time on. Closing must
    // keep it too.
    EXPECT_TRUE(os().SetFileDosTime(file, kSomeDosTime));
    EXPECT_TRUE(os().Close(file));
    FileFacts facts;
    ASSERT_TRUE(os().FindFile(In("t.zip"), facts));
    EXPECT_EQ(facts.dosTime, kSomeDosTime);
    const FileHandle again = os().OpenRead(In("t.zip"));
    ASSERT_NE(again, kNoFile);
    // Starts at zero so that a call that reports success without filling it in is noticed.
    std::uint32_t dosTime = 0;
    EXPECT_TRUE(os().GetFileDosTime(again, dosTime));
    EXPECT_EQ(dosTime, kSomeDosTime);
    os().Close(again);
}

TEST_P(FileContract, FindFileTellsFilesDirectoriesAndTheReadOnlyMark) {
    Put(In("f.txt"), "x");
    backend->MakeDirectory(In("sub"));
    FileFacts facts;
    ASSERT_TRUE(os().FindFile(In("f.txt"), facts));
    // Only these two bits are tested, as a backend may set others on an ordinary file.
    EXPECT_EQ(facts.attributes & (kAttrDirectory | kAttrReadOnly), 0u);
    ASSERT_TRUE(os().FindFile(In("sub"), facts));
    EXPECT_NE(facts.attributes & kAttrDirectory, 0u);
    EXPECT_FALSE(os().FindFile(In("missing"), facts));

    ASSERT_TRUE(os().SetFileAttributes(In("f.txt"), kAttrReadOnly));
    ASSERT_TRUE(os().FindFile(In("f.txt"), facts));
    EXPECT_NE(facts.attributes & kAttrReadOnly, 0u);
    ASSERT_TRUE(os().SetFileAttributes(In("f.txt"), kAttrNormal));
    ASSERT_TRUE(os().FindFile(In("f.txt"), facts));
    EXPECT_EQ(facts.attributes & kAttrReadOnly, 0u);
}

TEST_P(FileContract, FilesAndDirectoriesAreRemovedEachByItsOwnCall) {
    Put(In("f.txt"), "x");
    backend->MakeDirectory(In("full"));
    Put(In("full") + os().PathSeparator() + "inner.txt", "x");
    backend->MakeDirectory(In("empty"));
    FileFacts facts;

    // The directory is empty, so the refusal can only be due to its kind, not its content.
    EXPECT_FALSE(os().DeleteFile(In("empty")));
    EXPECT_FALSE(os().RemoveDirectory(In("f.txt")));
    // A directory with content is refused, never emptied on the way; the lookup below confirms
    // that it is still there.
    EXPECT_FALSE(os().RemoveDirectory(In("full")));
    EXPECT_TRUE(os().FindFile(In("full"), facts));
    EXPECT_FALSE(os().DeleteFile(In("missing")));
    EXPECT_FALSE(os().RemoveDirectory(In("missing")));

    EXPECT_TRUE(os().DeleteFile(In("f.txt")));
    EXPECT_FALSE(os().FindFile(In("f.txt"), facts));
    EXPECT_TRUE(os().RemoveDirectory(In("empty")));
    EXPECT_FALSE(os().FindFile(In("empty"), facts));
}

TEST_P(FileContract, RenamingMovesAFileWithItsTimeAndReplacesAFileButNeverADirectory) {
    const FileHandle file = CreateWith(In("a.txt"), "first");
    ASSERT_NE(file, kNoFile);
    ASSERT_TRUE(os().SetFileDosTime(file, kSomeDosTime));
    ASSERT_TRUE(os().Close(file));
    Put(In("b.txt"), "second");
    backend->MakeDirectory(In("dir"));
    FileFacts facts;

    // Replacing is allowed here but not needed, as the name is free. The next rename does replace
    // a file.
    EXPECT_TRUE(os().RenameFile(In("a.txt"), In("c.txt"), true));
    EXPECT_FALSE(os().FindFile(In("a.txt"), facts));
    EXPECT_EQ(ReadAll(In("c.txt")), "first");
    ASSERT_TRUE(os().FindFile(In("c.txt"), facts));
    EXPECT_EQ(facts.dosTime, kSomeDosTime);

    EXPECT_TRUE(os().RenameFile(In("c.txt"), In("b.txt"), true));
    EXPECT_EQ(ReadAll(In("b.txt")), "first");
    EXPECT_FALSE(os().FindFile(In("c.txt"), facts));

    // Refusals leave both names as they were.
    EXPECT_FALSE(os().RenameFile(In("b.txt"), In("dir"), true));
    EXPECT_EQ(ReadAll(In("b.txt")), "first");
    ASSERT_TRUE(os().FindFile(In("dir"), facts));
    EXPECT_NE(facts.attributes & kAttrDirectory, 0u);
    // POSIX rename would move a directory without complaint, so the backend has to check the
    // source's kind.
    EXPECT_FALSE(os().RenameFile(In("dir"), In("moved"), true));
    EXPECT_FALSE(os().FindFile(In("moved"), facts));
    EXPECT_FALSE(os().RenameFile(In("missing"), In("x.txt"), true));
    EXPECT_FALSE(os().FindFile(In("x.txt"), facts));

    // The new name may lie in another directory, which makes the rename a move.
    const std::string inside = In("dir") + os().PathSeparator() + "b.txt";
    EXPECT_TRUE(os().RenameFile(In("b.txt"), inside, true));
    EXPECT_EQ(ReadAll(inside), "first");
}

TEST_P(FileContract, DirectorySearchYieldsEveryEntryWithItsKind) {
    Put(In("a.txt"), "x");
    // A name without a dot must still match *.*, as it does on Windows; an ordinary wildcard match
    // would miss it.
    Put(In("noext"), "x");
    backend->MakeDirectory(In("sub"));
    auto search = os().FindFirst(In("*.*"));
    ASSERT_NE(search, nullptr);
    // Sets are used because the order of the entries is not part of the contract.
    std::set<std::string> files, directories;
    SearchEntry entry;
    while (search->Next(entry)) {
        if (entry.name == "." || entry.name == "..") continue;  // as the system has them
        ((entry.attributes & kAttrDirectory) != 0 ? directories : files).insert(entry.name);
    }
    EXPECT_EQ(files, (std::set<std::string>{"a.txt", "noext"}));
    EXPECT_EQ(directories, (std::set<std::string>{"sub"}));

    // A directory that does not exist gives a null search, so callers must test the pointer before
    // calling Next.
    EXPECT_EQ(os().FindFirst(In("missing") + os().PathSeparator() + "*.*"), nullptr);
}

TEST_P(FileContract, TempFileNamesAreNewEmptyFilesInTheDirectory) {
    std::string first, second;
    ASSERT_TRUE(os().GetTempFileName(backend->Work(), "zip", first));
    ASSERT_TRUE(os().GetTempFileName(backend->Work(), "zip", second));
    // The names differ because the first file already exists when the second is asked for.
    EXPECT_NE(first, second);
    const std::string head = backend->Work() + os().PathSeparator() + "zip";
    EXPECT_TRUE(test::IsTempFileName(first, head)) << first;
    // An empty text also proves that the file was created: ReadAll gives a marker text for one it
    // cannot open.
    EXPECT_EQ(ReadAll(first), "");
    // A trailing separator on the directory makes no difference.
    std::string third;
    ASSERT_TRUE(os().GetTempFileName(backend->Work() + os().PathSeparator(), "zip", third));
    EXPECT_TRUE(test::IsTempFileName(third, head)) << third;

    // A failed call must leave the caller's string alone.
    std::string none = "unchanged";
    EXPECT_FALSE(os().GetTempFileName(In("missing"), "zip", none));
    EXPECT_EQ(none, "unchanged");
}

TEST_P(FileContract, RenamingWithoutLeaveToReplaceNeverTakesANameInUse) {
    Put(In("joined.tmp"), "the new archive");
    Put(In("joined.zip"), "the old archive");
    backend->MakeDirectory(In("dir"));
    // A taken name stops the rename: both stay as they were.
    EXPECT_FALSE(os().RenameFile(In("joined.tmp"), In("joined.zip"), false));
    // This code lets a caller tell a taken name from other reasons for failure.
    EXPECT_EQ(os().GetLastError(), kErrorAlreadyExists);
    EXPECT_EQ(ReadAll(In("joined.tmp")), "the new archive");
    EXPECT_EQ(ReadAll(In("joined.zip")), "the old archive");
    // A directory holding the name blocks the rename just as a file does.
    EXPECT_FALSE(os().RenameFile(In("joined.tmp"), In("dir"), false));
    EXPECT_EQ(ReadAll(In("joined.tmp")), "the new archive");
    // A free one is taken.
    EXPECT_TRUE(os().RenameFile(In("joined.tmp"), In("fresh.zip"), false));
    EXPECT_EQ(ReadAll(In("fresh.zip")), "the new archive");
    FileFacts facts;
    EXPECT_FALSE(os().FindFile(In("joined.tmp"), facts));
}

TEST_P(FileContract, AFileOpenForWritingIsFlushedAndSoIsItsDirectory) {
    const FileHandle file = CreateWith(In("volume.zip"), "bytes that must last");
    ASSERT_NE(file, kNoFile);
    EXPECT_TRUE(os().FlushFile(file));
    EXPECT_TRUE(os().Close(file));
    EXPECT_EQ(ReadAll(In("volume.zip")), "bytes that must last");
    // Takes the path of the file, not of its directory, and must work after the file has been
    // closed.
    EXPECT_TRUE(os().FlushDirectoryOf(In("volume.zip")));
}

// The last argument makes the backend's name the suffix of the test name, as in Posix or Sim,
// instead of an index. GoogleTest needs these names to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, FileContract, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qzs
