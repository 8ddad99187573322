// SetProperty and SetCallback as a host calls them: what each number and kind
// stores, and what they ignore.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"
#include "support/HostRecorder.h"
#include "support/ZipBuilder.h"

namespace qzs {
namespace {

using test::HostRecorder;

// The host settings, to compare before and after a call.
struct Settings {
    std::string caption;
    bool useBoxes;
    std::int64_t maxVolume;
    std::int64_t reserve;
    std::int64_t minFree;
    std::uint16_t options;
    QzsProgressCallback progress;
    QzsPromptCallback prompt;
    QzsMessageCallback message;
    bool flushNumbered;
    // Compares every field, the callbacks by address. A setting missing from this struct or from
    // SettingsOf is not covered by the tests that compare snapshots.
    bool operator==(const Settings&) const = default;
};

Settings SettingsOf(const TSpanning& s) {
    // The values are matched to the fields by position. The three sizes share one type, so
    // swapping two of them would still compile.
    return {s.MessageCaption,  s.UseMessageBoxes,  s.MaxVolumeSize,   s.FirstDiskReserve, s.MinFreeSpace,
            s.Options,         s.ProgressCallback, s.PromptCallback, s.MessageCallback, s.FlushNumberedVolumes};
}

// The bodies do nothing, because the tests below need only distinct addresses to store and
// compare.
void QZS_CALL SomeProgress(std::int32_t, const char*, std::int32_t, std::uint8_t*) {}
void QZS_CALL SomeMessage(std::int32_t, const char*) {}
std::int32_t QZS_CALL SomePrompt(std::int32_t, std::int32_t, std::int32_t, const char*) { return 6; }

// A size number, the value given to it, and the three size settings after it.
template <typename Value>
struct SizeCase {
    std::int32_t number;
    Value value;
    // The expected state of all three sizes, not just of the one being set, so a value stored in
    // the wrong field shows up.
    std::int64_t maxVolume, reserve, minFree;
};

// Gives each value as a host may, from an address that need not be aligned,
// and checks the settings after it.
template <typename Value>
void ExpectSizeSettings(TSpanning& spanning, const std::vector<SizeCase<Value>>& cases) {
    // All cases run on the same object, so each row must also expect what the earlier rows left
    // behind.
    for (const SizeCase<Value>& c : cases) {
        // The array is aligned and one byte too long, so storage + 1 is misaligned for the 4-byte
        // and 8-byte types used here. An std::int32_t takes bytes 1 to 4 of 5.
        alignas(Value) std::uint8_t storage[sizeof(Value) + 1];
        // Copied bytewise, since writing a Value through a misaligned pointer would be undefined
        // behaviour.
        std::memcpy(storage + 1, &c.value, sizeof(Value));
        spanning.SetProperty(c.number, storage + 1);
        EXPECT_EQ(spanning.MaxVolumeSize, c.maxVolume) << c.number << " " << c.value;
        EXPECT_EQ(spanning.FirstDiskReserve, c.reserve) << c.number << " " << c.value;
        EXPECT_EQ(spanning.MinFreeSpace, c.minFree) << c.number << " " << c.value;
    }
}

// Shared by two suites: the aliases after it let the tests appear under the name of the function
// they exercise.
class HostSettingsTest : public ::testing::Test {
protected:
    sim::SimPlatform sim;
    TSpanning spanning{sim};
};
using SetProperty = HostSettingsTest;
using SetCallback = HostSettingsTest;

TEST_F(SetProperty, StartsFromTheDefaults) {
    EXPECT_EQ(spanning.MessageCaption, "QuirnZip");
    EXPECT_TRUE(spanning.UseMessageBoxes);
    EXPECT_EQ(spanning.MaxVolumeSize, 0);
    EXPECT_EQ(spanning.FirstDiskReserve, 0);
    // The one size that does not start at 0, which is why 65535 recurs in the tables below.
    EXPECT_EQ(spanning.MinFreeSpace, 65535);
    EXPECT_FALSE(spanning.EraseDisks());
    EXPECT_TRUE(spanning.UseRecycleBin);
    EXPECT_EQ(spanning.InputFile, kNoFile);
    EXPECT_EQ(spanning.OutputFile, kNoFile);
}

TEST_F(SetProperty, NullPointersAndUnknownNumbersChangeNothing) {
    // A value that every number could take: a text, a non-zero byte, an integer.
    alignas(4) char value[8] = {'\x07', 'a', 'b', 0, 0, 0, 0, 0};
    const Settings before = SettingsOf(spanning);
    // Null means that there is no value, not zero or an empty one: MinFreeSpace, for example, must
    // stay 65535.
    for (std::int32_t number : {1, 2, 3, 4, 5, 6}) {
        spanning.SetProperty(number, nullptr);
        EXPECT_EQ(SettingsOf(spanning), before) << "null pointer for number " << number;
    }
    // The pointer is valid here, so only the unknown number can be the reason that nothing is
    // stored.
    for (std::int32_t number : {0, 99, -1, 100, std::numeric_limits<std::int32_t>::min()}) {
        spanning.SetProperty(number, value);
        EXPECT_EQ(SettingsOf(spanning), before) << "number " << number;
    }
}

TEST_F(SetProperty, EachNumberStoresItsField) {
    // A flag is on for any byte other than zero; the value 2 would fail if the code compared with
    // 1.
    const std::uint8_t two = 2, zero = 0, one = 1;
    spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &zero);
    EXPECT_FALSE(spanning.UseMessageBoxes);
    spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &two);
    EXPECT_TRUE(spanning.UseMessageBoxes);

    // Rows build on each other: the reserve of 4096 from the fifth row is still expected in the
    // sixth. Negative sizes are stored as given, neither refused nor raised to 0.
    ExpectSizeSettings<std::int32_t>(spanning, {
        {QZS_PROPERTY_MAX_VOLUME_SIZE, -1, -1, 0, 65535},  // widened with its sign
        {QZS_PROPERTY_MAX_VOLUME_SIZE, std::numeric_limits<std::int32_t>::min(),
         std::numeric_limits<std::int32_t>::min(), 0, 65535},
        {QZS_PROPERTY_MAX_VOLUME_SIZE, 1457664, 1457664, 0, 65535},
        {QZS_PROPERTY_MAX_VOLUME_SIZE, 0, 0, 0, 65535},
        {QZS_PROPERTY_FIRST_DISK_RESERVE, 4096, 0, 4096, 65535},
        {QZS_PROPERTY_MIN_FREE_SPACE, -3, 0, 4096, -3},
    });

    spanning.Options = 0x0001;  // a member no setting touches
    spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &two);
    EXPECT_TRUE(spanning.EraseDisks());
    // Erasing disks is one bit in Options, set without disturbing the others.
    EXPECT_EQ(spanning.Options, 0x0001 | kOptionEraseDisks);
    // Setting it again must leave it on, which a toggled bit would not do.
    spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &one);
    EXPECT_TRUE(spanning.EraseDisks());
    spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &zero);
    EXPECT_FALSE(spanning.EraseDisks());
    // Turning it off clears that bit alone and brings back the value stored directly above.
    EXPECT_EQ(spanning.Options, 0x0001);

    EXPECT_TRUE(spanning.FlushNumberedVolumes);
    spanning.SetProperty(QZS_PROPERTY_FLUSH_NUMBERED_VOLUMES, &zero);
    EXPECT_FALSE(spanning.FlushNumberedVolumes);
    spanning.SetProperty(QZS_PROPERTY_FLUSH_NUMBERED_VOLUMES, &two);
    EXPECT_TRUE(spanning.FlushNumberedVolumes);
}

// Numbers 7 to 9 set the settings of 3 to 5 from 64-bit values; whichever
// number is used last holds.
TEST_F(SetProperty, SixtyFourBitNumbersSetTheSameSettingsBeyondTwoGibibytes) {
    // Neither value fits in 32 bits. Cut to a signed 32-bit number, 4294967295 would turn into -1.
    const std::int64_t fat32 = 4294967295, bluRay = 25000000000;
    // Here too the rows build on each other. The reserve, 3 << 31, is 6442450944. The free space,
    // 1 << 40, has only zeros in its low 32 bits, so a read that is too short would store 0.
    ExpectSizeSettings<std::int64_t>(spanning, {
        {QZS_PROPERTY_MAX_VOLUME_SIZE_64, fat32, fat32, 0, 65535},
        {QZS_PROPERTY_MAX_VOLUME_SIZE_64, bluRay, bluRay, 0, 65535},
        {QZS_PROPERTY_FIRST_DISK_RESERVE_64, std::int64_t{3} << 31, bluRay, std::int64_t{3} << 31, 65535},
        {QZS_PROPERTY_MIN_FREE_SPACE_64, std::int64_t{1} << 40, bluRay, std::int64_t{3} << 31, std::int64_t{1} << 40},
        {QZS_PROPERTY_MIN_FREE_SPACE_64, -1, bluRay, std::int64_t{3} << 31, -1},
        {QZS_PROPERTY_MAX_VOLUME_SIZE_64, std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max(), std::int64_t{3} << 31, -1},
        {QZS_PROPERTY_MAX_VOLUME_SIZE_64, 0, 0, std::int64_t{3} << 31, -1},
    });
    // The 32-bit number and the 64-bit one set the one setting.
    const std::int32_t small = 1457664;
    // The 32-bit number must replace the whole 64-bit field, which still holds the 0 of the last
    // row, and the 64-bit number then replaces it in turn.
    spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &small);
    EXPECT_EQ(spanning.MaxVolumeSize, small);
    const std::int64_t large = bluRay;
    spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE_64, &large);
    EXPECT_EQ(spanning.MaxVolumeSize, bluRay);
}

TEST_F(SetProperty, TheCaptionIsCopiedAndShownOnTheBoxes) {
    char caption[] = "Backup";
    spanning.SetProperty(QZS_PROPERTY_MESSAGE_CAPTION, caption);
    caption[0] = 'X';  // the host's buffer is not kept
    EXPECT_EQ(spanning.MessageCaption, "Backup");

    // An empty caption is a value like any other: it is stored and does not bring back the
    // default, whereas a null pointer leaves the caption alone.
    spanning.SetProperty(QZS_PROPERTY_MESSAGE_CAPTION, "");
    EXPECT_EQ(spanning.MessageCaption, "");
    // Message boxes are on by default, so the question goes to the simulated platform, which
    // records the box with its caption.
    spanning.Ask(kPromptNotEnoughSpace, 0, 0, nullptr, "text", spanning.MessageCaption, kStyleNoSpace);
    ASSERT_EQ(sim.boxes.size(), 1u);
    EXPECT_EQ(sim.boxes[0].caption, "");
}

TEST_F(SetProperty, TurningMessageBoxesOffSendsQuestionsToTheHost) {
    HostRecorder host(spanning);
    host.answer = [](const test::PromptEvent&) { return 1; };
    const std::uint8_t off = 0;
    spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &off);
    // With boxes off, the same kind of call goes to the prompt callback, and the host's answer of
    // 1 comes back as the result.
    EXPECT_EQ(spanning.Ask(kPromptInsertVolumeOf, 2, 3, "A", "box", "caption", kStyleInsertDisk), 1);
    EXPECT_TRUE(sim.boxes.empty());
    ASSERT_EQ(host.prompts.size(), 1u);
}

TEST_F(SetProperty, SettingsHoldFromOneOperationToTheNext) {
    sim.AddDrive('C', kDriveFixed);
    sim.AddDrive('D', kDriveFixed);
    sim.MakeDirectory("D:\\sets");
    test::ZipEntrySpec big;
    big.name = "big.bin";
    big.data = test::PatternBytes(5000);
    sim.PutFile("C:\\source.zip", test::ZipBuilder().Add("a.txt", "alpha").Add(big).Build());

    HostRecorder host(spanning);
    const std::uint8_t off = 0, on = 1;
    // Two volumes of at most 2048 bytes hold 4096, less than the 5000 bytes of big.bin, so the set
    // is expected to reach backup003.zip.
    const std::int32_t maxVolume = 2048, reserve = 16, minFree = 100;
    spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &off);
    spanning.SetProperty(QZS_PROPERTY_MESSAGE_CAPTION, "Host");
    spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &maxVolume);
    spanning.SetProperty(QZS_PROPERTY_FIRST_DISK_RESERVE, &reserve);
    spanning.SetProperty(QZS_PROPERTY_MIN_FREE_SPACE, &minFree);
    spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &on);
    // Taken after the recorder is attached and the settings are made, so the comparisons cover the
    // callbacks as well.
    const Settings before = SettingsOf(spanning);

    // A failed and a completed Span, then an UnSpan of the set it wrote.
    EXPECT_EQ(spanning.Span("C:\\missing.zip", "D:\\sets\\backup.zip"), QZS_RESULT_FAILED);
    // A Span that fails early must leave the settings as they were, just like one that completes.
    EXPECT_EQ(SettingsOf(spanning), before);
    ASSERT_EQ(spanning.Span("C:\\source.zip", "D:\\sets\\backup.zip"), QZS_RESULT_OK);
    EXPECT_EQ(SettingsOf(spanning), before);
    EXPECT_TRUE(sim.Exists("D:\\sets\\backup003.zip"));  // the bound shaped the set
    // DiskNumber counts from 0 while the file names count from 1, so a set of three ends with 2 +
    // 1, backup003.zip. The fixed "00" allows for one digit only, up to nine volumes. The join is
    // started from the last volume.
    const std::string last = "D:\\sets\\backup00" + std::to_string(spanning.DiskNumber + 1) + ".zip";
    ASSERT_EQ(spanning.UnSpan(last.c_str(), "D:\\joined.zip"), QZS_RESULT_OK);
    EXPECT_EQ(SettingsOf(spanning), before);
    EXPECT_TRUE(host.prompts.empty());
}

TEST_F(SetCallback, EachKindStoresItsCallbackAndNullRemovesIt) {
    // SetCallback takes a plain void pointer for all kinds, so the compiler cannot check that the
    // function's signature fits the kind. The caller has to pair them correctly.
    spanning.SetCallback(QZS_CALLBACK_PROGRESS, reinterpret_cast<void*>(&SomeProgress));
    spanning.SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&SomeMessage));
    spanning.SetCallback(QZS_CALLBACK_PROMPT, reinterpret_cast<void*>(&SomePrompt));
    EXPECT_EQ(spanning.ProgressCallback, &SomeProgress);
    EXPECT_EQ(spanning.MessageCallback, &SomeMessage);
    EXPECT_EQ(spanning.PromptCallback, &SomePrompt);

    const Settings before = SettingsOf(spanning);
    // Both forms are tried for each unknown kind: null must not remove a callback, and a function
    // must not replace one.
    for (std::int32_t kind : {0, 4, -1, 8}) {
        spanning.SetCallback(kind, nullptr);
        spanning.SetCallback(kind, reinterpret_cast<void*>(&SomeMessage));
        EXPECT_EQ(SettingsOf(spanning), before) << "kind " << kind;
    }

    spanning.SetCallback(QZS_CALLBACK_PROGRESS, nullptr);
    EXPECT_EQ(spanning.ProgressCallback, nullptr);
    EXPECT_EQ(spanning.MessageCallback, &SomeMessage);
    // Without a progress callback the result is 0, the same as from a host that lets the operation
    // go on.
    EXPECT_EQ(spanning.DoProgress(kProgressEntry, 1, "x"), 0);
    spanning.SetCallback(QZS_CALLBACK_PROMPT, nullptr);
    // Without a prompt callback nobody can answer, and the result is -1.
    EXPECT_EQ(spanning.DoPrompt(4, 1, 1, "A"), -1);
}

TEST_F(SetProperty, AFreshObjectTakesEverySettingOfAnother) {
    // As a child process forked by the host starts with a fresh object.
    const std::uint8_t no = 0;
    const std::uint8_t yes = 1;
    // Three different values, none of them a default, so that a size left out or copied into the
    // wrong field is noticed.
    const std::int32_t values[] = {123456, 777, 4242};
    spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
    spanning.SetProperty(QZS_PROPERTY_MESSAGE_CAPTION, "caption of the parent");
    spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &values[0]);
    spanning.SetProperty(QZS_PROPERTY_FIRST_DISK_RESERVE, &values[1]);
    spanning.SetProperty(QZS_PROPERTY_MIN_FREE_SPACE, &values[2]);
    spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &yes);
    spanning.SetProperty(QZS_PROPERTY_FLUSH_NUMBERED_VOLUMES, &no);
    spanning.SetCallback(QZS_CALLBACK_PROGRESS, reinterpret_cast<void*>(&SomeProgress));
    spanning.SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&SomeMessage));
    spanning.SetCallback(QZS_CALLBACK_PROMPT, reinterpret_cast<void*>(&SomePrompt));
    TSpanning fresh(sim);
    // Makes sure that the two objects differ first; otherwise the comparison at the end would hold
    // even if nothing were copied.
    ASSERT_NE(SettingsOf(fresh), SettingsOf(spanning));
    // Copies from the argument into the object it is called on, callbacks included.
    fresh.TakeSettingsOf(spanning);
    EXPECT_EQ(SettingsOf(fresh), SettingsOf(spanning));
}

}  // namespace
}  // namespace qzs
