// libQuirnZipSpan.so driven as a host program drives it: loaded at run time,
// its exports looked up by name, callbacks registered as plain C functions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QuirnZipSpan.h"
#include "TestHome.h"
#include "ZipBuilder.h"

namespace {

using SpanFn = int32_t (*)(const char*, const char*);
using IsLastFn = uint8_t (*)(const char*);
using SetPropertyFn = void (*)(int32_t, const void*);
using SetCallbackFn = void (*)(int32_t, void*);

// The library's handle and its five exports. A pointer stays null when the library did not load or
// the name was not found, so null means "not available".
struct Library {
    void* handle = nullptr;
    SpanFn span = nullptr;
    SpanFn unSpan = nullptr;
    IsLastFn isLast = nullptr;
    SetPropertyFn setProperty = nullptr;
    SetCallbackFn setCallback = nullptr;
};

// Fn cannot be deduced from the arguments, so each caller names it. Nothing checks it against the
// export's real signature: a wrong type compiles and fails only when called. A name that is not
// found gives null.
template <typename Fn>
Fn Find(void* handle, const char* name) {
    return reinterpret_cast<Fn>(::dlsym(handle, name));
}

// Loaded once per process and never unloaded, like a host that keeps it.
const Library& TheLibrary() {
    // The initializer of a function-local static runs on the first call only, so all tests share
    // one handle and whatever state the library keeps between calls.
    static const Library library = [] {
        Library l;
        // RTLD_NOW resolves every symbol at load time, so an unresolved function fails here and
        // not in the middle of a test. RTLD_LOCAL keeps the library's symbols out of the global
        // scope, so they can be reached only through the handle.
        l.handle = ::dlopen(QZS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr) return l;
        l.span = Find<SpanFn>(l.handle, "Span");
        l.unSpan = Find<SpanFn>(l.handle, "UnSpan");
        l.isLast = Find<IsLastFn>(l.handle, "IsLast");
        l.setProperty = Find<SetPropertyFn>(l.handle, "SetProperty");
        l.setCallback = Find<SetCallbackFn>(l.handle, "SetCallback");
        return l;
    }();
    return library;
}

// The library may send files to the trash, which lies below HOME and
// XDG_DATA_HOME; TestHome points them at a directory of this program's own.
std::string Trash() { return qzs::test::TestHome() + "/data/Trash"; }

// What the host's callbacks received.
struct Message {
    int32_t code;
    // A copy, so a recorded message does not depend on how long the callback's pointer stays
    // valid.
    std::string text;
};
// The callbacks take no context pointer, so what they receive has to go into globals. SetUp
// empties all four, or a test would see what an earlier one left.
std::vector<Message> gMessages;
std::vector<int32_t> gPrompts;
std::vector<int32_t> gProgress;
std::vector<Message> gOtherMessages;

// Null is recorded as a visible word, because building a std::string from a null pointer is
// undefined.
void QZS_CALL OnMessage(int32_t code, const char* text) {
    gMessages.push_back({code, text != nullptr ? text : "<null>"});
}
// Handed to the library only under callback numbers it should ignore, so an entry in
// gOtherMessages means that such a number took effect.
void QZS_CALL OnOtherMessage(int32_t code, const char* text) {
    gOtherMessages.push_back({code, text != nullptr ? text : "<null>"});
}
// Answers at once with cancel, so an unexpected question cannot leave a test waiting. The tests
// that expect none check that gPrompts is empty.
int32_t QZS_CALL OnPrompt(int32_t kind, int32_t, int32_t, const char*) {
    gPrompts.push_back(kind);
    return QZS_ANSWER_CANCEL;
}
void QZS_CALL OnProgress(int32_t code, const char*, int32_t, uint8_t* cancel) {
    gProgress.push_back(code);
    if (cancel != nullptr) *cancel = 0;
}

// Function and object pointers do not convert implicitly. The cast is one that platforms with
// dlsym support, as Find relies on it in the other direction.
template <typename Callback>
void* AsPointer(Callback callback) {
    return reinterpret_cast<void*>(callback);
}

// Gives each test a working directory of its own and fresh records. The library itself is shared,
// so a property or callback that one test sets is still set in the next unless SetUp, TearDown or
// the test puts it back.
class AbiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(lib.handle, nullptr) << ::dlerror();
        // Questions go to the prompt callback, never to the terminal.
        const uint8_t off = 0;
        lib.setProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &off);
        // Registered anew for each test, since one of them unregisters the message callback by
        // passing null.
        lib.setCallback(QZS_CALLBACK_MESSAGE, AsPointer(&OnMessage));
        lib.setCallback(QZS_CALLBACK_PROMPT, AsPointer(&OnPrompt));
        lib.setCallback(QZS_CALLBACK_PROGRESS, AsPointer(&OnProgress));
        gMessages.clear();
        gOtherMessages.clear();
        gPrompts.clear();
        gProgress.clear();

        // With an empty home the pattern below would name a directory at the root of the file
        // system.
        ASSERT_FALSE(qzs::test::TestHome().empty());
        std::string pattern = qzs::test::TestHome() + "/work-XXXXXX";
        // mkdtemp writes the chosen name over the X's, which is why it gets the string's own
        // mutable buffer and dir is taken from it afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        const int32_t unbounded = 0;
        // A volume limit would outlive its test and split the archives of later ones. 0 lifts it.
        lib.setProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &unbounded);
        std::error_code ignored;
        // The overload with an error code does not throw, so a leftover that cannot be removed
        // does not fail the test.
        std::filesystem::remove_all(dir, ignored);
    }

    std::string Put(const std::string& name, const qzs::test::Bytes& content) {
        const std::string path = dir + "/" + name;
        // The stream is a temporary, destroyed at the end of this statement. The file is therefore
        // flushed and closed before the library is given its path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        return path;
    }

    // A file that cannot be opened reads as empty, so comparing it with non-empty content fails as
    // it should.
    static qzs::test::Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return qzs::test::Bytes(std::istreambuf_iterator<char>(in), {});
    }

    const Library& lib = TheLibrary();
    std::string dir;
};

TEST_F(AbiTest, TheFiveExportsAreFoundByNameAndNothingInternalIs) {
    EXPECT_NE(lib.span, nullptr);
    EXPECT_NE(lib.unSpan, nullptr);
    EXPECT_NE(lib.isLast, nullptr);
    EXPECT_NE(lib.setProperty, nullptr);
    EXPECT_NE(lib.setCallback, nullptr);
    // The mangled name of qzs::TheSpanning(), which must not be visible from outside.
    EXPECT_EQ(::dlsym(lib.handle, "_ZN3qzs11TheSpanningEv"), nullptr);
    // Loading again yields the same library, with its one object.
    void* again = ::dlopen(QZS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(again, lib.handle);
    // dlopen counts references. This drops only the one just taken, and the shared handle stays
    // valid for the other tests.
    if (again != nullptr) ::dlclose(again);
}

TEST_F(AbiTest, IsLastIsFalseForWhatHoldsNoArchiveEnd) {
    struct Case {
        const char* name;
        qzs::test::Bytes content;
    } cases[] = {
        {"empty.zip", {}},
        {"text.zip", qzs::test::ToBytes("just some text, no end record here")},
        // A local header and data, cut off before the central directory.
        {"cut.zip", [] {
             qzs::test::Bytes whole = qzs::test::ZipBuilder().Add("a.txt", "hello").Build();
             // 30 bytes of fixed local header, 5 of name ("a.txt") and 5 of data ("hello"): 40
             // bytes remain.
             whole.resize(30 + 5 + 5);
             return whole;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lib.isLast(Put(c.name, c.content).c_str()), 0) << c.name;
    }
    EXPECT_EQ(lib.isLast(nullptr), 0);
    EXPECT_TRUE(gPrompts.empty());
}

TEST_F(AbiTest, IsLastFindsTheEndOfARealArchive) {
    using qzs::test::ZipBuilder;
    const std::string plain =
        Put("plain.zip", ZipBuilder().Add("a.txt", "hello").Add("b/c.txt", "world").Build());
    // The archive comment follows the end record, so the record is not the last 22 bytes of the
    // file and has to be searched for.
    const std::string commented =
        Put("commented.zip", ZipBuilder().Add("a.txt", "hello").Comment("made for a test").Build());
    EXPECT_EQ(lib.isLast(plain.c_str()), 1);
    EXPECT_EQ(lib.isLast(commented.c_str()), 1);
    EXPECT_TRUE(gMessages.empty());
    // The library holds no handle afterwards: the file can go at once.
    EXPECT_TRUE(std::filesystem::remove(plain));
}

TEST_F(AbiTest, IsLastReportsWhatItCannotOpen) {
    std::filesystem::create_directory(dir + "/folder.zip");
    // A directory is a case apart from a missing path: on Linux, open() for reading succeeds on
    // it.
    for (const std::string& path : {dir + "/missing.zip", dir + "/folder.zip"}) {
        gMessages.clear();
        EXPECT_EQ(lib.isLast(path.c_str()), 0) << path;
        ASSERT_EQ(gMessages.size(), 1u) << path;
        EXPECT_EQ(gMessages[0].code, 342);
        EXPECT_EQ(gMessages[0].text, "Could not open zip file");
    }
}

TEST_F(AbiTest, FailedOperationsReportThroughTheRegisteredMessageCallback) {
    const std::string missing = dir + "/missing.zip";
    EXPECT_EQ(lib.span(missing.c_str(), (dir + "/out.zip").c_str()), QZS_RESULT_FAILED);
    ASSERT_FALSE(gMessages.empty());
    EXPECT_EQ(gMessages.back().code, 341);
    EXPECT_EQ(gMessages.back().text, "Input file does not exist");
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.zip"));
    // Volumes get a three-digit number before the extension, so a stray first volume would have
    // this name and not the one passed in.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out001.zip"));

    gMessages.clear();
    EXPECT_EQ(lib.unSpan(missing.c_str(), (dir + "/joined.zip").c_str()), QZS_RESULT_FAILED);
    ASSERT_FALSE(gMessages.empty());
    // More than one message may arrive. The first is fixed by its code, the last only by not being
    // 0, the code that successful runs report.
    EXPECT_EQ(gMessages.front().code, 342);  // the look for its end could not open it
    EXPECT_NE(gMessages.back().code, 0);
}

TEST_F(AbiTest, UnknownPropertyAndCallbackNumbersAreIgnored) {
    const int32_t number = 12345;
    const uint8_t byte = 1;
    for (int32_t ignored : {0, 99, -1, 100}) {
        // The value is untyped and its meaning depends on the number: below, the caption is passed
        // as text, the volume size as a 32-bit integer and the disk erasing switch as a byte.
        lib.setProperty(ignored, &number);
        lib.setCallback(ignored, AsPointer(&OnOtherMessage));
    }
    // Null values are ignored too, for every number.
    for (int32_t property = 1; property <= 6; ++property) lib.setProperty(property, nullptr);
    lib.setProperty(QZS_PROPERTY_MESSAGE_CAPTION, "Host caption");
    lib.setProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &number);
    lib.setProperty(QZS_PROPERTY_ERASE_DISKS, &byte);

    // The message callback registered in SetUp is still the one called.
    const std::string missing = dir + "/missing.zip";
    EXPECT_EQ(lib.span(missing.c_str(), (dir + "/out.zip").c_str()), QZS_RESULT_FAILED);
    EXPECT_FALSE(gMessages.empty());
    EXPECT_TRUE(gOtherMessages.empty());

    // A null callback unregisters: the failure is still a result, unheard.
    lib.setCallback(QZS_CALLBACK_MESSAGE, nullptr);
    gMessages.clear();
    EXPECT_EQ(lib.span(missing.c_str(), (dir + "/out.zip").c_str()), QZS_RESULT_FAILED);
    EXPECT_TRUE(gMessages.empty());

    const uint8_t off = 0;
    // Puts back what this test changed, since the library keeps its properties for the tests that
    // follow.
    lib.setProperty(QZS_PROPERTY_ERASE_DISKS, &off);
    lib.setProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, "\0\0\0\0");
}

TEST_F(AbiTest, SpanAndUnSpanRoundTripThroughNumberedFiles) {
    using qzs::test::PatternBytes;
    qzs::test::ZipEntrySpec big;
    big.name = "data/big.bin";
    // More than two volumes of 65536 bytes (131072) and less than three (196608), so the set must
    // come to three files.
    big.data = PatternBytes(150000, 7);
    const qzs::test::Bytes archive =
        qzs::test::ZipBuilder().Add("a.txt", "first").Add(big).Add("z.txt", "last").Build();
    const std::string source = Put("source.zip", archive);
    std::filesystem::create_directory(dir + "/out");
    const int32_t limit = 65536;
    lib.setProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &limit);

    ASSERT_EQ(lib.span(source.c_str(), (dir + "/out/set.zip").c_str()), QZS_RESULT_OK);
    for (const Message& m : gMessages) EXPECT_EQ(m.code, 0) << m.text;
    EXPECT_TRUE(gPrompts.empty());
    EXPECT_FALSE(gProgress.empty());
    std::vector<std::string> volumes;
    // Stops at the first number with no file. The fixed "00" gives the right name only for 1 to 9,
    // enough for the three expected.
    for (int n = 1; std::filesystem::exists(dir + "/out/set00" + std::to_string(n) + ".zip"); ++n) {
        volumes.push_back(dir + "/out/set00" + std::to_string(n) + ".zip");
        EXPECT_LE(std::filesystem::file_size(volumes.back()), 65536u) << volumes.back();
    }
    // An assertion that ends the test, because back() below needs a volume to exist.
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(lib.isLast(volumes.back().c_str()), 1);

    gMessages.clear();
    const std::string joined = dir + "/joined.zip";
    // Joining starts from the last volume, the one that holds the end of the archive.
    ASSERT_EQ(lib.unSpan(volumes.back().c_str(), joined.c_str()), QZS_RESULT_OK);
    for (const Message& m : gMessages) EXPECT_EQ(m.code, 0) << m.text;
    EXPECT_TRUE(gPrompts.empty());
    // Byte for byte the source: any offset or disk number changed for the set has to be restored
    // on joining.
    EXPECT_EQ(Read(joined), archive);

    // A directory as the target: the library picks a new name inside it.
    std::filesystem::create_directory(dir + "/into");
    // Joins the same set a second time, so the first join must have left the volumes in place.
    ASSERT_EQ(lib.unSpan(volumes.back().c_str(), (dir + "/into/").c_str()), QZS_RESULT_OK);
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/into")) {
        made.push_back(entry.path());
    }
    // Exactly one entry, so no temporary file may remain beside the result either.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].filename().string().substr(0, 3), "zip") << made[0];
    EXPECT_EQ(Read(made[0].string()), archive);
}

TEST_F(AbiTest, UnSpanSendsAnExistingTargetToTheTrash) {
    const qzs::test::Bytes archive =
        qzs::test::ZipBuilder().Add("a.txt", "content").Build();
    std::filesystem::create_directory(dir + "/out");
    const std::string source = Put("source.zip", archive);
    // No volume limit is in force, so the archive fits in one volume. It is still numbered, and
    // one001.zip is both the first and the last of its set.
    ASSERT_EQ(lib.span(source.c_str(), (dir + "/out/one.zip").c_str()), QZS_RESULT_OK);
    const std::string target = Put("trashme.zip", qzs::test::ToBytes("the older file"));

    ASSERT_EQ(lib.unSpan((dir + "/out/one001.zip").c_str(), target.c_str()), QZS_RESULT_OK);
    EXPECT_EQ(Read(target), archive);
    // The trash lies outside dir and is not emptied by TearDown, so the file is looked up under a
    // name that no other test here uses.
    EXPECT_EQ(Read(Trash() + "/files/trashme.zip"),
              qzs::test::ToBytes("the older file"));
}

}  // namespace
