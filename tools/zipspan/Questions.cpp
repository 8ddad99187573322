/*
 * Turns each question of the library into an answer code. Answer picks the wording by kind and
 * passes it to Overwrite, InsertDisk or NotEnoughSpace, which settle it by rule where they can,
 * refuse through Decline when there is no terminal, and otherwise put it to the user through Ask.
 * Ask maps what was typed to one letter, and its caller maps that letter to the code. Choosing all
 * or none changes state that later overwrite questions read, so earlier answers shape later ones.
 */
#include "Questions.h"

#include <cctype>

#include "FileQueries.h"
#include "QuirnZipSpan.h"

namespace zipspan {
namespace {

// The text itself is shown only when it is a single letter, so it needs no pass through Printable:
// "A" gives "drive A:", while "/" or null gives the general words.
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
        // Bytes from 0x80 up are kept, so UTF-8 names stay readable. A newline or tab is replaced
        // as well, which keeps the text on one line.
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
                             " of a set written earlier from this same archive.", path);
        case QZS_PROMPT_OVERWRITE_FILE:
            return Overwrite(path + " already exists.", path);
        case QZS_PROMPT_NOT_ENOUGH_SPACE:
            return NotEnoughSpace();
        case QZS_PROMPT_INSERT_VOLUME_OF:
            return InsertDisk("Insert disk " + std::to_string(number) + " of " +
                              std::to_string(total) + " in " + DriveWords(text));
        case QZS_PROMPT_INSERT_VOLUME:
            return InsertDisk("Insert disk " + std::to_string(number) + " in " + DriveWords(text));
        case QZS_PROMPT_INSERT_LAST_DISK:
            return InsertDisk("Insert the last disk of the set in " + DriveWords(text));
        // This Cancel does not go through Decline, so DeclinedByRule does not report it.
        default:
            note_("the library asked a question this program does not know (kind " +
                  std::to_string(kind) + "); cancelling");
            return QZS_ANSWER_CANCEL;
    }
}

// The order of the tests matters: a fixed rule answers first, then an earlier "none", and only
// after those is a terminal needed, so --yes works without one.
std::int32_t Questions::Overwrite(const std::string& question, const std::string& path) {
    if (rule_ == OverwriteRule::Always) {
        return QZS_ANSWER_YES;
    }
    if (rule_ == OverwriteRule::Never) {
        return Decline(question + " It was not overwritten (--no-clobber), and the span stopped.");
    }
    if (noneChosen_) {
        // On a drive of numbered files, No would only bring the same
        // question back: the file is still there.
        if (OnNumberedFileDrive(path)) {
            return Decline(question + " It was not overwritten (you chose none), and the span stopped.");
        }
        return QZS_ANSWER_NO;
    }
    if (!Interactive()) {
        return Decline(question + " It was not overwritten: there is no terminal to ask (--yes overwrites).");
    }
    char answer = Ask(question +
                          " Overwrite it?\n"
                          "  y  yes, overwrite it\n"
                          "  n  no: I will change the disk or move the file away, then ask again\n"
                          "  c  cancel\n"
                          "  a  all: yes, and overwrite the other existing volumes too, without asking\n"
                          "  N  none: no, and overwrite none of the others either\n"
                          "[y/n/c] or a/N for all: ",
                      "yncaN");
    switch (answer) {
        case 'a':
            // Holds for the rest of this object's life: later overwrite questions return Yes at
            // the first test.
            rule_ = OverwriteRule::Always;
            return QZS_ANSWER_YES;
        case 'y':
            return QZS_ANSWER_YES;
        case 'N':
            noneChosen_ = true;
            // rule_ is still Ask here, so this second pass ends in the noneChosen_ branch and does
            // not ask again; the drive decides between Decline and No.
            return Overwrite(question, path);
        case 'n':
            return QZS_ANSWER_NO;
        // Both c and the 0 of an ended wait come here. declinedByRule_ is left alone, since no
        // rule made this choice.
        default:
            return QZS_ANSWER_CANCEL;
    }
}

// Nothing in this class clears the flag again, so one refusal by rule marks all that follows.
std::int32_t Questions::Decline(const std::string& why) {
    note_(why);
    declinedByRule_ = true;
    return QZS_ANSWER_CANCEL;
}

std::int32_t Questions::InsertDisk(const std::string& request) {
    if (!Interactive()) {
        return Decline(request + ": there is no terminal to ask for it, so the operation stopped.");
    }
    // An empty line (just Enter) means the disk is in.
    char answer = Ask(request + ", then press Enter (c to cancel) ", "\nc");
    // An ended wait gives 0, which is not a newline, and so cancels just as c does.
    return answer == '\n' ? QZS_ANSWER_OK : QZS_ANSWER_CANCEL;
}

std::int32_t Questions::NotEnoughSpace() {
    const std::string problem = "There is not enough free space on the volume for the next part of the set.";
    if (!Interactive()) {
        return Decline(problem + " There is no terminal to ask for room, so the span stopped.");
    }
    char answer = Ask(problem +
                          "\nFree some space or insert another disk, then retry.\n"
                          "[r]etry or [c]ancel? ",
                      "rc");
    return answer == 'r' ? QZS_ANSWER_RETRY : QZS_ANSWER_CANCEL;
}

// No terminal and an ended wait both count as no, so a caller goes ahead only on an explicit yes.
bool Questions::Confirm(const std::string& question) {
    if (!Interactive()) {
        return false;
    }
    return Ask(question + " [y/n] ", "yn") == 'y';
}

char Questions::Ask(const std::string& question, const std::string& letters) {
    static const struct {
        const char* word;
        char letter;
    } kWords[] = {{"yes", 'y'}, {"no", 'n'}, {"cancel", 'c'}, {"retry", 'r'}, {"all", 'a'}, {"none", 'N'}};
    tty_.Write(question);
    for (;;) {
        std::optional<std::string> line = tty_.ReadLine();
        if (!line) {
            tty_.Write("\n");
            return 0;
        }
        std::string word;
        for (char c : *line) {
            // White space is dropped everywhere, not only at the ends: " y e s " reads as "yes",
            // and a line of blanks counts as empty.
            if (!std::isspace(static_cast<unsigned char>(c))) {
                word += c;
            }
        }
        std::string lower = word;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (word.empty() && letters.find('\n') != std::string::npos) {
            return '\n';
        }
        // The letter as typed is tried before its lower case, because N (none) and n (no) are
        // different answers to an overwrite question. A typed Y matches only in the second test,
        // as y.
        if (word.size() == 1 && letters.find(word[0]) != std::string::npos) {
            return word[0];
        }
        if (lower.size() == 1 && letters.find(lower[0]) != std::string::npos) {
            return lower[0];
        }
        // A word counts only if its letter is on offer: "None" gives N for an overwrite question,
        // but after a y/n question it leads to another prompt.
        for (const auto& w : kWords) {
            if (lower == w.word && letters.find(w.letter) != std::string::npos) {
                return w.letter;
            }
        }
        // "yncaN" becomes "y, n, c, a or N", and "rc" becomes "r or c".
        std::string choices;
        for (std::size_t i = 0; i < letters.size(); ++i) {
            if (letters[i] == '\n') {
                continue;
            }
            if (!choices.empty()) {
                choices += i + 1 == letters.size() ? " or " : ", ";
            }
            choices += letters[i];
        }
        tty_.Write(letters.find('\n') != std::string::npos
                       ? "Press Enter when ready, or type c to cancel: "
                       : "Please answer " + choices + ": ");
    }
}

}  // namespace zipspan
