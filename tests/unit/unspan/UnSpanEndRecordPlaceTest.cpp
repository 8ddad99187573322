// The archive comment a join copies is the one after the end record that was
// found, on the last volume; the same record's bytes elsewhere do not count.
#include "UnSpanFixture.h"

namespace qzs::test {
namespace {

class UnSpanEndRecordPlaceTest : public UnSpanFixture {};

TEST_F(UnSpanEndRecordPlaceTest, AnEqualRecordBeforeTheOneFoundDoesNotLendItsComment) {
    // An empty set whose end record announces a 10-byte comment. The same
    // record stands again nearer the end, where it is found, and there its
    // comment runs past the end of the volume.
    EndRecord empty;
    empty.Signature = kEndRecordSignature;
    empty.CommentLength = 10;
    const auto record = empty.Encode();
    Bytes volume = {0x50, 0x4B, 0x07, 0x08};
    volume.insert(volume.end(), record.begin(), record.end());
    const std::string comment = "0123456789";
    volume.insert(volume.end(), comment.begin(), comment.end());
    volume.insert(volume.end(), record.begin(), record.end());
    volume.insert(volume.end(), {'a', 'b', 'c'});

    EXPECT_EQ(Join(PutNumbered({volume}), "C:\\out\\joined.zip"), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(),
              (std::vector<std::int32_t>{msg::kIncorrectDataAtEnd, msg::kReadArchiveComment}));
    EXPECT_FALSE(sim.Exists("C:\\out\\joined.zip"));
}

}  // namespace
}  // namespace qzs::test
