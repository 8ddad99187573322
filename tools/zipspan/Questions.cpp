#include "Questions.h"

#include <cctype>

#include "QuirnZipSpan.h"

namespace zipspan {
namespace {

std::string DriveWords(const char* text) {
    std::string drive = text != nullptr ? text : "";
    if (drive.size() == 1 && std::isalpha(static_cast<unsigned char>(drive[0]))) {
        return "drive " + drive + ":";
    }
    // On Linux the library names the drive by its mount point, of which only
    // the first character ('/') comes through: say which drive in words.
    return "the drive that holds the target";
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            c = '?';
        }
    }
    return out;
}

Questions::Questions(const Tty& tty, OverwriteRule rule,
                     std::function<void(const std::string&)> note)
    : tty_(tty), rule_(rule), note_(std::move(note)) {}

std::int32_t Questions::Answer(std::int32_t kind, std::int32_t number, std::int32_t total,
                               const char* text) {
    std::string path = Printable(text != nullptr ? text : "");
    switch (kind) {
        case QZS_PROMPT_OVERWRITE_PREVIOUS_DISK:
            return Overwrite(path + " holds volume " + std::to_string(number) +
                             " of a set written earlier from this same archive.");
        case QZS_PROMPT_OVERWRITE_FILE:
            return Overwrite(path + " already exists.");
        case QZS_PROMPT_NOT_ENOUGH_SPACE:
            return NotEnoughSpace();
        case QZS_PROMPT_INSERT_VOLUME_OF:
            return InsertDisk("Insert disk " + std::to_string(number) + " of " +
                              std::to_string(total) + " in " + DriveWords(text));
        case QZS_PROMPT_INSERT_VOLUME:
            return InsertDisk("Insert disk " + std::to_string(number) + " in " + DriveWords(text));
        case QZS_PROMPT_INSERT_LAST_DISK:
            return InsertDisk("Insert the last disk of the set in " + DriveWords(text));
        default:
            note_("the library asked a question this program does not know (kind " +
                  std::to_string(kind) + "); cancelling");
            return QZS_ANSWER_CANCEL;
    }
}

std::int32_t Questions::Overwrite(const std::string& question) {
    if (rule_ == OverwriteRule::Always) {
        return QZS_ANSWER_YES;
    }
    if (rule_ == OverwriteRule::Never) {
        note_(question + " Not overwriting it (--no-clobber).");
        return QZS_ANSWER_CANCEL;
    }
    if (!Interactive()) {
        note_(question + " Not overwriting it: there is no terminal to ask (--yes overwrites).");
        return QZS_ANSWER_CANCEL;
    }
    char answer = Ask(question +
                          " Overwrite it?\n"
                          "  y  yes, overwrite it\n"
                          "  n  no: I will change the disk or move the file away, then ask again\n"
                          "  c  cancel\n"
                          "[y/n/c] ",
                      "ync");
    switch (answer) {
        case 'y':
            return QZS_ANSWER_YES;
        case 'n':
            return QZS_ANSWER_NO;
        default:
            return QZS_ANSWER_CANCEL;
    }
}

std::int32_t Questions::InsertDisk(const std::string& request) {
    if (!Interactive()) {
        note_(request + ": there is no terminal to ask, cancelling.");
        return QZS_ANSWER_CANCEL;
    }
    // An empty line (just Enter) means the disk is in.
    char answer = Ask(request + ", then press Enter (c to cancel) ", "\nc");
    return answer == '\n' ? QZS_ANSWER_OK : QZS_ANSWER_CANCEL;
}

std::int32_t Questions::NotEnoughSpace() {
    const std::string problem = "There is not enough free space on the volume for the next part of the set.";
    if (!Interactive()) {
        note_(problem + " There is no terminal to ask, cancelling.");
        return QZS_ANSWER_CANCEL;
    }
    char answer = Ask(problem +
                          "\nFree some space or insert another disk, then retry.\n"
                          "[r]etry or [c]ancel? ",
                      "rc");
    return answer == 'r' ? QZS_ANSWER_RETRY : QZS_ANSWER_CANCEL;
}

bool Questions::Confirm(const std::string& question) {
    if (!Interactive()) {
        return false;
    }
    return Ask(question + " [y/n] ", "yn") == 'y';
}

char Questions::Ask(const std::string& question, const std::string& letters) {
    tty_.Write(question);
    for (;;) {
        std::optional<std::string> line = tty_.ReadLine();
        if (!line) {
            tty_.Write("\n");
            return 0;
        }
        std::string word;
        for (char c : *line) {
            if (!std::isspace(static_cast<unsigned char>(c))) {
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        if (word.empty() && letters.find('\n') != std::string::npos) {
            return '\n';
        }
        if (!word.empty() && letters.find(word[0]) != std::string::npos) {
            const std::string full[] = {"yes", "no", "cancel", "retry"};
            bool known = word.size() == 1;
            for (const std::string& f : full) {
                known = known || (f[0] == word[0] && f == word);
            }
            if (known) {
                return word[0];
            }
        }
        std::string choices;
        for (char c : letters) {
            if (c != '\n') {
                choices += choices.empty() ? std::string(1, c) : std::string(", ") + c;
            }
        }
        tty_.Write(letters.find('\n') != std::string::npos
                       ? "Press Enter when ready, or type c to cancel: "
                       : "Please answer " + choices + ": ");
    }
}

}  // namespace zipspan
