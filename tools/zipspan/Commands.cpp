// zipspan islast; span and unspan have files of their own.
#include "Commands.h"

#include "ArchiveFacts.h"
#include "LibraryMessages.h"
#include "QuirnZipSpan.h"
#include "Session.h"

namespace zipspan {

int RunIsLast(const std::string& path) {
    Session session(OverwriteRule::Never, false);
    session.host().SetReportHandler([&](int code, const std::string&) {
        if (code == library::kIncorrectDataAtEnd) {
            const ArchiveFacts facts = ExamineFile(path);
            if (facts.end && facts.BytesAfterArchive() > 0) {
                session.host().Note(path + " ends an archive, with " +
                                    Counted(facts.BytesAfterArchive(), "byte", "bytes") +
                                    " after it that are not part of it (library message 264).");
                return ReportAction::Drop;
            }
        }
        return ReportAction::Print;
    });
    return IsLast(path.c_str()) != 0 ? kExitSuccess : kExitFailed;
}

}  // namespace zipspan
