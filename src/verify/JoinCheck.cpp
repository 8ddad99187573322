// UnSpan's check of the archive it joined (property 12): the archive, once
// complete, dated, flushed and closed under its temporary name, is checked
// as Verify checks an archive, before it takes the target's name. Its
// records are read back from the file; its entries' data was checked as the
// join handed it to the system (verify/WrittenData.h), and is read back only
// where that check does not fit what the records say.
// One that fails, or that the check cannot read, is kept beside the target
// under a name that says so, and never takes the target's; a check that the
// host cancels leaves nothing, as a cancelled join does.
#include "boundary/Format.h"
#include "boundary/TSpanning.h"
#include "verify/Verification.h"
#include "verify/WrittenData.h"
#include "zip/EndRecords.h"

namespace qzs {

namespace {

// "backup.zip" -> "backup.failed-verification.zip", then "-2", "-3", ...
std::string FailedName(const Platform& platform, const std::string& name, int attempt) {
    const std::string suffix =
        attempt == 1 ? ".failed-verification" : ".failed-verification-" + std::to_string(attempt);
    const std::size_t dot = name.rfind('.');
    std::size_t base = name.size();
    while (base > 0 && !platform.IsPathDelimiter(name[base - 1])) --base;
    if (dot == std::string::npos || dot <= base) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

void TSpanning::CheckJoined(const std::string& joined, const std::string& finalName,
                            const verify::SourceVolumes* sources, const verify::WrittenData* written) {
    if (!VerifyJoin) return;
    try {
        CloseFile(InputFile);
        InputName = joined;
        DiskNumber = -1;
        EndRecords end;
        LocateEndRecord(true, end);
        // A file of another length than the bytes handed over for it is
        // not the one they were checked in: all of it is read.
        if (written != nullptr && platform().GetFileSize(InputFile) != static_cast<std::int64_t>(written->BytesSent())) {
            written = nullptr;
        }
        verify::CheckFoundArchive(*this, end, sources, written);
        CloseFile(InputFile);
    } catch (const ExceptionSpanning& e) {
        // Cancelled, the file goes as a cancelled join's does.
        if (e.Id() != msg::kUserCanceled) KeepFailedJoin(joined, finalName);
        throw;
    } catch (...) {
        KeepFailedJoin(joined, finalName);
        throw;
    }
}

void TSpanning::KeepFailedJoin(const std::string& joined, const std::string& finalName) noexcept {
    BestEffort([&] { CloseFile(InputFile); });
    BestEffort([&] {
        // An earlier one of that name stays too: the next number is taken.
        for (int attempt = 1; attempt <= 1000; ++attempt) {
            const std::string kept = FailedName(platform_, finalName, attempt);
            if (platform_.RenameFile(joined, kept, false)) {
                DoMessage(msg::kJoinedKeptAs,
                          FormatText(MessageText(msg::kJoinedKeptAs, NotFoundText(msg::kJoinedKeptAs)), kept));
                return;
            }
            FileFacts facts;
            if (!platform_.FindFile(kept, facts)) return;
        }
    });
}

}  // namespace qzs
