// zipspan: span a ZIP archive over numbered volume files or removable disks,
// join such a set back into one archive, check an archive or a set entry by
// entry, and tell whether a file ends an archive.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string_view>

#include "Commands.h"
#include "Interrupt.h"
#include "SizeArgument.h"

namespace {

using namespace zipspan;

// Ties one size option to the text it was given and the place its bytes go. It owns nothing: the
// text is a reference and the rest are pointers, so the arguments behind it must outlive the
// ParseSizes call.
struct SizeOption {
    const char* name;
    const CLI::Option* option;
    const std::string& text;
    std::optional<std::int64_t>* out;
};

// Turns the texts of the size options into bytes; prints why not and gives
// false on a bad one.
bool ParseSizes(std::initializer_list<SizeOption> options) {
    // The first bad size ends the loop. Sizes before it are already stored by then, which does not
    // matter because main leaves without running a command.
    for (const SizeOption& o : options) {
        // The option is null when another command was named, as AddSpanArguments did not run then.
        // That lets main call ParseSizes for every command without asking which one it is.
        if (o.option == nullptr || o.option->count() == 0) {
            continue;  // not given: the library's default stays
        }
        SizeResult r = ParseSize(o.text);
        if (!r.bytes) {
            std::fprintf(stderr, "zipspan: %s: %s\nRun with --help for more information.\n", o.name,
                         r.error.c_str());
            return false;
        }
        *o.out = r.bytes;
    }
    return true;
}

// Adds the flags that span and unspan share. The parser keeps references to the three bools and
// writes them during parse, so they must live at least until then.
void AddCommonOptions(CLI::App& command, bool& yes, bool& noClobber, bool& quiet) {
    auto* y = command.add_flag("-y,--yes", yes, "Answer every overwrite question Yes");
    auto* n = command.add_flag("-n,--no-clobber", noClobber,
                               "Never overwrite: answer overwrite questions Cancel (the command fails)");
    // The exclusion works in both directions: giving -y and -n together is a parse error, whatever
    // their order, and ends as a usage error in main.
    y->excludes(n);
    command.add_flag("-q,--quiet", quiet, "Show no progress bar, and no line saying what was written");
}

// Turns the two flags into one rule. Both cannot be true after a successful parse, so the order of
// the tests decides nothing; with neither flag the rule is Ask.
OverwriteRule RuleOf(bool yes, bool noClobber) {
    return yes ? OverwriteRule::Always : noClobber ? OverwriteRule::Never : OverwriteRule::Ask;
}

// What the command line of each command is parsed into.
struct SpanArguments {
    SpanOptions options;
    // Sizes stay text until the parse is over, so that ParseSizes can accept forms such as 1.44M
    // and print its own message for a bad one.
    std::string maxVolume, reserve, minFree;
    // These stay null unless AddSpanArguments runs. Afterwards they point to options owned by the
    // CLI::App, and their count tells a size that was given from one left out.
    CLI::Option* maxVolumeOption = nullptr;
    CLI::Option* reserveOption = nullptr;
    CLI::Option* minFreeOption = nullptr;
    bool yes = false, noClobber = false;
    std::string naming = "numbered";
};

// The two flags are kept beside the options because RunUnSpan takes an OverwriteRule; main fills
// that in from them after the parse.
struct UnSpanArguments {
    UnSpanOptions options;
    bool yes = false, noClobber = false;
};

// Binds the options of span to the fields of a, which must stay in place until the parse is done.
// Most values go straight into a.options; the sizes, the naming and the overwrite flags are
// converted in main.
void AddSpanArguments(CLI::App& command, SpanArguments& a) {
    // Positional arguments are filled in the order they are added here, so SOURCE has to come
    // before TARGET.
    command.add_option("SOURCE", a.options.source, "The ZIP archive to span")->required();
    command.add_option("TARGET", a.options.target,
                       "Name the volumes are made from (a directory: named after SOURCE; "
                       "without an extension: .zip is added)")
        ->required();
    a.maxVolumeOption = command.add_option("--max-volume-size", a.maxVolume,
                        "Most bytes per volume (default 0: as much as the volume holds)")
        ->type_name("SIZE");
    a.reserveOption = command.add_option("--first-disk-reserve", a.reserve,
                        "Bytes of the first disk's free space to leave unused (default 0). The first "
                        "volume gets at most the free space less this: on a disk with room for the set "
                        "(as on fixed drives) nothing changes, and --max-volume-size still applies")
        ->type_name("SIZE");
    a.minFreeOption = command.add_option("--min-free-space", a.minFree,
                        "Refuse volumes with less free space than this (default 65535)")
        ->type_name("SIZE");
    command.add_option("--naming", a.naming,
                       "How volume files are named on fixed and network drives: numbered "
                       "(TARGET001.zip, TARGET002.zip, ...; the default) or split (TARGET.z01, "
                       "TARGET.z02, ..., TARGET.zip last, which 7-Zip opens as it is)")
        ->check(CLI::Validator(
            [](std::string& value) {
                // An empty string means the value is accepted, and other text becomes the error
                // shown. The comparison is exact, so Split is refused; main can therefore take
                // whatever is not split as numbered.
                return value == "numbered" || value == "split" ? std::string()
                                                               : "'" + value + "' is neither numbered nor split";
            },
            ""))
        ->type_name("NAMING");
    command.add_flag("--erase-disks", a.options.eraseDisks,
                     "Delete everything on each removable disk before writing to it (Windows "
                     "floppies and other changeable disks; refused on drives of numbered files, "
                     "which every Linux drive is)");
    command.add_flag("--no-flush", a.options.noFlush,
                     "Leave numbered volumes to the system's own write-back instead of flushing each "
                     "to the disk as it is finished: faster on fixed drives, but a power cut soon after "
                     "may lose volumes reported written. Volumes on removable disks are always flushed");
    command.add_flag("--verify", a.options.verify,
                     "Read each finished volume back from the medium and compare it with what was written");
    AddCommonOptions(command, a.yes, a.noClobber, a.options.common.quiet);
    // The footer is put together as the options are added, so MediaTableText runs for each span
    // command, not just when help is asked for.
    command.footer("On fixed and network drives the volumes are numbered files next to TARGET\n"
                   "(TARGET001.zip, TARGET002.zip, ...), or with --naming split TARGET.z01,\n"
                   "TARGET.z02, ... and TARGET.zip last; on removable drives each disk gets TARGET.\n"
                   "zipspan unspan joins both namings; 7-Zip opens split sets as they are.\n\n" +
                   MediaTableText() +
                   "\nBefore anything is written, a volume size too small for the archive is refused\n"
                   "(with the smallest size that works), and so is a target where existing files would\n"
                   "be overwritten without leave or left behind beside the new set.\n"
                   "\nExample:\n"
                   "  zipspan span photos.zip sets/photos.zip --max-volume-size 1.44M\n"
                   "  writes sets/photos001.zip, sets/photos002.zip, ... of at most 1457664 bytes each.");
}

// As with span, the order of the two positional arguments is their order on the command line, and
// a must outlive the parse.
void AddUnSpanArguments(CLI::App& command, UnSpanArguments& a) {
    command.add_option("LAST_VOLUME", a.options.lastVolume,
                       "The last volume of the set (the one that ends the archive); another volume "
                       "of the set will do on fixed drives, where the last is found beside it")
        ->required();
    command.add_option("TARGET", a.options.target,
                       "The archive to write (its extension becomes .zip), or a directory "
                       "to write it into, named after the set (backup.zip for backup003.zip)")
        ->required();
    // The leading exclamation mark makes this a negated flag: giving --no-verify stores false in
    // verify, and leaving it out keeps the value the field started with.
    command.add_flag("!--no-verify", a.options.verify,
                     "Do not check the joined archive (by default every entry's CRC-32 and sizes are "
                     "checked, and an archive that fails is kept as NAME.failed-verification.zip)");
    AddCommonOptions(command, a.yes, a.noClobber, a.options.common.quiet);
    command.footer(
        "An existing TARGET is replaced only after you agree on the terminal, or with --yes.\n"
        "\nExample:\n"
        "  zipspan unspan sets/photos003.zip photos-joined.zip\n"
        "  reads sets/photos001.zip to sets/photos003.zip and writes photos-joined.zip.");
}

// Takes its own -q instead of calling AddCommonOptions, since test has no overwrite question to
// answer; --yes or --no-clobber is thus an unknown option here.
void AddTestArguments(CLI::App& command, TestOptions& options) {
    command.add_option("SET_OR_ARCHIVE", options.path,
                       "An archive, or the last volume of a set (the one that ends the archive)")
        ->required();
    command.add_flag("-q,--quiet", options.quiet, "Show no progress bar and no summary");
    command.footer(
        "Every entry is checked against the central directory: its local header, its\n"
        "CRC-32 and its sizes (stored and deflated entries are decompressed; encrypted\n"
        "ones and other methods are named as not decompressed). Each problem is named\n"
        "with the volume and the entry where it lies. Exit status 0: no problem found.\n"
        "\nExample:\n"
        "  zipspan test sets/photos003.zip\n"
        "  reads sets/photos001.zip to sets/photos003.zip and checks every entry.");
}

void AddIsLastArguments(CLI::App& command, std::string& file) {
    command.add_option("FILE", file, "The file to examine")->required();
    command.footer(
        "A file ends an archive when it is a whole archive or the last volume of a set.\n"
        "\nExample:\n"
        "  zipspan islast sets/photos003.zip && echo \"the set ends here\"");
}

}  // namespace

// Runs in a fixed order: declare the commands, add options to the one that is named, parse,
// convert the sizes, then run the command. Its return value is the exit status.
int main(int argc, char** argv) {
    CLI::App app{"zipspan: spread a ZIP archive over volumes and join such sets back into one archive",
                 "zipspan"};
    app.set_version_flag("--version", std::string("zipspan ") + ZIPSPAN_VERSION);
    // Exactly one command must be given. Without one the parse fails as a usage error, and the
    // last return of this function relies on that.
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 success, 1 the operation failed or was cancelled, 2 usage error.\n"
        "Bytes after the end of an archive are not part of it: span and unspan leave them out,\n"
        "say how many, and still exit 0; islast exits 0 for such a file too.\n"
        "Run 'zipspan COMMAND --help' for the options of a command.");

    CLI::App* spanCmd = app.add_subcommand(
        "span", "Spread SOURCE.zip over numbered volume files or removable disks");
    CLI::App* unspanCmd = app.add_subcommand("unspan", "Join a spanned set back into one ZIP archive");
    CLI::App* testCmd = app.add_subcommand(
        "test", "Check every entry of an archive or a set: exit 0 when no problem is found");
    CLI::App* isLastCmd = app.add_subcommand(
        "islast", "Tell whether FILE ends a ZIP archive: exit 0 when it does, 1 when not");

    // Only the command that the command line names gets its options and
    // texts, which are most of the cost of starting; the program's own help
    // lists the commands by name and description only. The program itself
    // has no options that take a value, so the first argument that is the
    // name of a command is the command that is parsed (--help may come
    // before it, and asks for the help of that command).
    std::string command;
    // Stops at the first match: for "zipspan --help span" the loop passes over --help and settles
    // on span. With no match command stays empty, no options are added, and the parser deals with
    // the line.
    for (int i = 1; i < argc && command.empty(); ++i) {
        const std::string_view argument = argv[i];
        if (argument == "span" || argument == "unspan" || argument == "test" || argument == "islast") {
            command = argument;
        }
    }
    // All four are made whichever command is named, and before the parse, because the options
    // added below write into them. Those of the other commands keep their initial values.
    SpanArguments span;
    UnSpanArguments unspan;
    std::string isLastFile;
    TestOptions test;
    if (command == "span") {
        AddSpanArguments(*spanCmd, span);
    } else if (command == "unspan") {
        AddUnSpanArguments(*unspanCmd, unspan);
    } else if (command == "test") {
        AddTestArguments(*testCmd, test);
    } else if (command == "islast") {
        AddIsLastArguments(*isLastCmd, isLastFile);
    }

    try {
        app.parse(argc, argv);
        // Has to follow the parse, which fills in the texts and the counts that ParseSizes looks
        // at. The three names given here are used only in its messages.
        if (!ParseSizes({{"--max-volume-size", span.maxVolumeOption, span.maxVolume, &span.options.maxVolumeSize},
                         {"--first-disk-reserve", span.reserveOption, span.reserve, &span.options.firstDiskReserve},
                         {"--min-free-space", span.minFreeOption, span.minFree, &span.options.minFreeSpace}})) {
            return kExitUsage;
        }
    } catch (const CLI::ParseError& e) {
        // Help and version requests also arrive here as exceptions; exit prints their text and
        // gives 0. Real errors have the parser's own codes, such as 106 for a missing required
        // argument, and all of those become kExitUsage.
        int status = app.exit(e);
        return status == 0 ? kExitSuccess : kExitUsage;
    }

    // Installed once the command line is accepted and before a command starts, so help, version
    // and usage errors return without these handlers.
    InstallInterruptHandlers();
    // The command that was parsed decides what runs. The conversions are made only for that
    // command, as its arguments are the only ones filled in.
    if (spanCmd->parsed()) {
        span.options.common.overwrite = RuleOf(span.yes, span.noClobber);
        span.options.naming = span.naming == "split" ? Naming::Split : Naming::Numbered;
        return RunSpan(span.options);
    }
    if (unspanCmd->parsed()) {
        unspan.options.common.overwrite = RuleOf(unspan.yes, unspan.noClobber);
        return RunUnSpan(unspan.options);
    }
    if (testCmd->parsed()) {
        return RunTest(test);
    }
    // No test is needed for islast: one command was required, and the other three have returned by
    // now.
    return RunIsLast(isLastFile);
}
