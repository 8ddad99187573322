// zipspan test and islast; span and unspan have files of their own.
#include "Commands.h"

#include <optional>

#include "ArchiveFacts.h"
#include "LibraryMessages.h"
#include "QuirnZipSpan.h"
#include "Session.h"
#include "SetSurvey.h"
#include "VolumeWatch.h"

namespace zipspan {

// Settles which file to verify before the library runs. A readable, whole archive goes in under
// the given path; anything else is looked up as a set, and when the lookup finds neither a problem
// nor a set, the given path stays and Verify judges it.
int RunTest(const TestOptions& options) {
    // A whole archive is checked as it is; a set from its last volume, found
    // from whichever volume was given.
    std::string checked = options.path;
    const ArchiveFacts facts = ExamineFile(options.path);
    // Declared ahead of the session and so destroyed after it: the bar's volume source keeps a
    // reference to this object.
    std::optional<VolumeWatch> watch;
    int volumes = 0;
    if (!(facts.readable && facts.end && facts.WholeArchive())) {
        const SetLookup lookup = LookUpSet(options.path);
        if (!lookup.problem.empty()) {
            Say(lookup.problem);
            return kExitFailed;
        }
        if (!lookup.note.empty() && !options.quiet) {
            // The survey words its note for a join.
            std::string note = lookup.note;
            const std::string joining = "joining the set";
            // A note without this phrase is shown unchanged.
            if (const std::size_t at = note.find(joining); at != std::string::npos) {
                note.replace(at, joining.size(), "checking the set");
            }
            Say(note);
        }
        if (lookup.set) {
            checked = lookup.set->Last();
            volumes = lookup.set->count;
            watch.emplace(lookup.set->target, lookup.set->naming, lookup.set->count);
        }
    }

    Session session(OverwriteRule::Never, !options.quiet);
    if (watch) {
        session.bar().SetVolumeCount(volumes);
        session.bar().SetVolumeSource([&watch] { return watch->OpenVolume(); });
    }
    const std::int32_t result = Verify(checked.c_str());
    if (result == QZS_RESULT_OK) {
        // The library's callbacks fill these counts while Verify runs, so they are read only once
        // it has returned.
        const Host& host = session.host();
        // For a whole archive volumes is still 0, which leaves out the "in ... volumes" part, as a
        // count of 1 does.
        std::string summary = checked + ": " + Counted(host.Entries(), "entry", "entries") +
                              (volumes > 1 ? " in " + Counted(volumes, "volume", "volumes") : std::string()) +
                              " checked, no problems found";
        if (host.NotDecompressed() > 0) {
            summary += " (" + std::to_string(host.NotDecompressed()) + " not decompressed)";
        }
        Tell(options.quiet, summary);
    }
    return ExitStatusOf(result);
}

int RunIsLast(const std::string& path) {
    Session session(OverwriteRule::Never, false);
    // Runs inside IsLast. Only report 264 can be dropped, and only once the file's own facts
    // confirm bytes after the archive; otherwise the library's line is printed.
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
    // The nonzero yes of the library turns into exit status 0, the shell's success.
    return IsLast(path.c_str()) != 0 ? kExitSuccess : kExitFailed;
}

}  // namespace zipspan
