// The ids of the library's reports that zipspan puts in its own words. They
// are part of the library's C interface (its message table), as stable as
// the exports.
#pragma once

namespace zipspan::library {

constexpr int kIncorrectDataAtEnd = 264;
constexpr int kInputFileDoesNotExist = 341;
constexpr int kCouldNotOpenZipFile = 342;
constexpr int kUserCanceled = 347;
constexpr int kSeekError = 348;
constexpr int kCreateOutputFailed = 349;
constexpr int kWriteError = 350;
constexpr int kNotAValidZip = 376;
// The file at a join's target would not go to the recycle bin (trash): it
// was kept, and the joined archive with it was given up.
constexpr int kExistingFileKept = 422;

// Reports of a join that stopped on the bytes of the set: a read that failed
// or fell short, or a record that is not what it should be.
constexpr bool IsReadingFailure(int code) {
    return code == kInputFileDoesNotExist || code == kSeekError || (code >= 351 && code <= 363) ||
           code == 366 || code == 371;
}

}  // namespace zipspan::library
