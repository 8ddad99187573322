// Numbers of the library's texts. Every text the library shows or reports has
// one; the texts themselves live in the message table (resources/messages.tsv).
#pragma once

#include <cstdint>

namespace qzs {

using MessageId = std::int32_t;

namespace msg {
constexpr MessageId kNotEnoughMemoryReport = 203;
constexpr MessageId kTransferringFile = 205;
constexpr MessageId kIncorrectDataAtEnd = 264;
constexpr MessageId kInputFileDoesNotExist = 341;
constexpr MessageId kCouldNotOpenZipFile = 342;
constexpr MessageId kNotAValidDrive = 343;
constexpr MessageId kDriveNotDefined = 344;
constexpr MessageId kCouldNotSetVolumeLabel = 345;
constexpr MessageId kNotEnoughMemory = 346;
constexpr MessageId kUserCanceled = 347;
constexpr MessageId kSeekError = 348;
constexpr MessageId kCreateOutputFailed = 349;
constexpr MessageId kWriteError = 350;
constexpr MessageId kReadCentralDirectory = 351;
constexpr MessageId kReadLocalHeader = 352;
constexpr MessageId kReadCentralHeader = 353;
constexpr MessageId kLocalHeaderSignature = 354;
constexpr MessageId kCentralHeaderSignature = 355;
constexpr MessageId kReadLocalFileName = 356;
constexpr MessageId kReadCentralFileName = 357;
constexpr MessageId kReadLocalExtraField = 358;
constexpr MessageId kReadCentralExtraField = 359;
constexpr MessageId kDataDescriptor = 360;
constexpr MessageId kReadZippedData = 361;
constexpr MessageId kReadFileComment = 362;
constexpr MessageId kReadArchiveComment = 363;
constexpr MessageId kUnknownError = 364;
constexpr MessageId kNotImplemented = 365;
constexpr MessageId kLocalHeaderNotFound = 366;
constexpr MessageId kCreateTempFile = 367;
constexpr MessageId kWriteLocalHeader = 368;
constexpr MessageId kWriteCentralHeader = 369;
constexpr MessageId kWriteCentralDirectory = 370;
constexpr MessageId kExtendedLocalSignature = 371;
constexpr MessageId kNotEnoughFreeSpace = 372;
constexpr MessageId kInsertLastDisk = 373;
constexpr MessageId kInsertVolumeOf = 374;
constexpr MessageId kInDrive = 375;
constexpr MessageId kNotAValidZip = 376;
constexpr MessageId kFirstDiskInSet = 377;
constexpr MessageId kNthDiskInSet = 378;
constexpr MessageId kOverwriteFile = 379;
constexpr MessageId kOverwritePreviousDisk = 380;
constexpr MessageId kFirstFileInSet = 385;
constexpr MessageId kInsertVolume = 386;
constexpr MessageId kErasingDisk = 388;
// Beyond what the format or the medium can take.
constexpr MessageId kTooManyEntries = 400;
constexpr MessageId kExtraFieldTooLong = 401;
constexpr MessageId kVolumeTooLargeForMedium = 402;
// Span or UnSpan called from a callback of the operation in progress.
constexpr MessageId kOperationInProgress = 420;
// A call made while an operation of another thread runs.
constexpr MessageId kOperationInAnotherThread = 421;
// The file at the join's target could not go to the recycle bin; its name
// and the reason.
constexpr MessageId kExistingFileKept = 422;
// The joined archive could not take its name; the name, and where it is.
constexpr MessageId kJoinedLeftAside = 423;
// Verification.
constexpr MessageId kVerificationFailed = 440;
constexpr MessageId kChecking = 441;
constexpr MessageId kOnVolume = 442;
constexpr MessageId kOnVolumes = 443;
constexpr MessageId kCrcDiffers = 444;
constexpr MessageId kSizeDiffers = 445;
constexpr MessageId kInflatesPastSize = 446;
constexpr MessageId kDeflateDamaged = 447;
constexpr MessageId kNoLocalHeader = 448;
constexpr MessageId kLocalHeaderOfOther = 449;
constexpr MessageId kLocalHeaderDisagrees = 450;
constexpr MessageId kDescriptorDisagrees = 451;
constexpr MessageId kRunsIntoCentralDirectory = 452;
constexpr MessageId kOverlapsEntryBefore = 453;
constexpr MessageId kBelongsToNoEntry = 454;
constexpr MessageId kEncryptedNotChecked = 455;
constexpr MessageId kMethodNotChecked = 456;
constexpr MessageId kJoinedKeptAs = 457;
constexpr MessageId kVolumeReadBackDiffers = 458;
constexpr MessageId kLocalHeaderCut = 459;
}  // namespace msg

}  // namespace qzs
