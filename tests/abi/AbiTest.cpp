// libQuirnZipSpan.so driven as a host program drives it: loaded at run time,
// its exports looked up by name, callbacks registered as plain C functions.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuirnZipSpan.h"
#include "ZipBuilder.h"

namespace {

using SpanFn = int32_t (*)(const char*, const char*);
using IsLastFn = uint8_t (*)(const char*);
using SetPropertyFn = void (*)(int32_t, const void*);
using SetCallbackFn = void (*)(int32_t, void*);

struct Library {
    void* handle = nullptr;
    SpanFn span = nullptr;
    SpanFn unSpan = nullptr;
    IsLastFn isLast = nullptr;
    SetPropertyFn setProperty = nullptr;
    SetCallbackFn setCallback = nullptr;
};

template <typename Fn>
Fn Find(void* handle, const char* name) {
    return reinterpret_cast<Fn>(::dlsym(handle, name));
}

// Loaded once per process and never unloaded, like a host that keeps it.
const Library& TheLibrary() {
    static const Library library = [] {
        Library l;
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

// What the host's callbacks received.
struct Message {
    int32_t code;
    std::string text;
};
std::vector<Message> gMessages;
std::vector<int32_t> gPrompts;
std::vector<int32_t> gProgress;
std::vector<Message> gOtherMessages;

void QZS_CALL OnMessage(int32_t code, const char* text) {
    gMessages.push_back({code, text != nullptr ? text : "<null>"});
}
void QZS_CALL OnOtherMessage(int32_t code, const char* text) {
    gOtherMessages.push_back({code, text != nullptr ? text : "<null>"});
}
int32_t QZS_CALL OnPrompt(int32_t kind, int32_t, int32_t, const char*) {
    gPrompts.push_back(kind);
    return QZS_ANSWER_CANCEL;
}
void QZS_CALL OnProgress(int32_t code, const char*, int32_t, uint8_t* cancel) {
    gProgress.push_back(code);
    if (cancel != nullptr) *cancel = 0;
}

template <typename Callback>
void* AsPointer(Callback callback) {
    return reinterpret_cast<void*>(callback);
}

class AbiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(lib.handle, nullptr) << ::dlerror();
        // Questions go to the prompt callback, never to the terminal.
        const uint8_t off = 0;
        lib.setProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &off);
        lib.setCallback(QZS_CALLBACK_MESSAGE, AsPointer(&OnMessage));
        lib.setCallback(QZS_CALLBACK_PROMPT, AsPointer(&OnPrompt));
        lib.setCallback(QZS_CALLBACK_PROGRESS, AsPointer(&OnProgress));
        gMessages.clear();
        gOtherMessages.clear();
        gPrompts.clear();
        gProgress.clear();

        char pattern[] = "/tmp/qzs-abi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string Put(const std::string& name, const qzs::test::Bytes& content) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        return path;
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
    EXPECT_EQ(::dlsym(lib.handle, "_ZN3qzs11TheSpanningEv"), nullptr);
    // Loading again yields the same library, with its one object.
    void* again = ::dlopen(QZS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(again, lib.handle);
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
    EXPECT_NE(gMessages.back().code, 0);
    EXPECT_FALSE(gMessages.back().text.empty());
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.zip"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/out001.zip"));

    gMessages.clear();
    EXPECT_EQ(lib.unSpan(missing.c_str(), (dir + "/joined.zip").c_str()), QZS_RESULT_FAILED);
    ASSERT_FALSE(gMessages.empty());
    EXPECT_NE(gMessages.back().code, 0);
}

TEST_F(AbiTest, UnknownPropertyAndCallbackNumbersAreIgnored) {
    const int32_t number = 12345;
    const uint8_t byte = 1;
    for (int32_t ignored : {0, 7, -1, 100}) {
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
    lib.setProperty(QZS_PROPERTY_ERASE_DISKS, &off);
    lib.setProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, "\0\0\0\0");
}

}  // namespace
