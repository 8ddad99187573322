// zipspan: span a ZIP archive over numbered volume files or removable disks,
// join such a set back into one archive, and tell whether a file ends an
// archive.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "Commands.h"
#include "Interrupt.h"
#include "SizeArgument.h"

namespace {

using namespace zipspan;

struct SizeOption {
    const char* name;
    const CLI::Option* option;
    const std::string& text;
    std::optional<std::int32_t>* out;
};

// Turns the texts of the size options into bytes; prints why not and gives
// false on a bad one.
bool ParseSizes(std::initializer_list<SizeOption> options) {
    for (const SizeOption& o : options) {
        if (o.option->count() == 0) {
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

void AddCommonOptions(CLI::App& command, bool& yes, bool& noClobber, bool& quiet) {
    auto* y = command.add_flag("-y,--yes", yes, "Answer every overwrite question Yes");
    auto* n = command.add_flag("-n,--no-clobber", noClobber,
                               "Never overwrite: answer overwrite questions Cancel (the command fails)");
    y->excludes(n);
    command.add_flag("-q,--quiet", quiet, "Show no progress bar");
}

OverwriteRule RuleOf(bool yes, bool noClobber) {
    return yes ? OverwriteRule::Always : noClobber ? OverwriteRule::Never : OverwriteRule::Ask;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zipspan: spread a ZIP archive over volumes and join such sets back into one archive",
                 "zipspan"};
    app.set_version_flag("--version", std::string("zipspan ") + ZIPSPAN_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 success, 1 the operation failed or was cancelled, 2 usage error.\n"
        "Run 'zipspan COMMAND --help' for the options of a command.");

    // ---- span ----
    SpanOptions span;
    std::string maxVolume, reserve, minFree;
    bool spanYes = false, spanNoClobber = false;
    CLI::App* spanCmd = app.add_subcommand(
        "span", "Spread SOURCE.zip over numbered volume files or removable disks");
    spanCmd->add_option("SOURCE", span.source, "The ZIP archive to span")->required();
    spanCmd->add_option("TARGET", span.target,
                        "Name the volumes are made from (a directory: named after SOURCE)")
        ->required();
    CLI::Option* maxVolumeOption = spanCmd->add_option("--max-volume-size", maxVolume,
                        "Most bytes per volume (default 0: as much as the volume holds)")
        ->type_name("SIZE");
    CLI::Option* reserveOption = spanCmd->add_option("--first-disk-reserve", reserve,
                        "Bytes to leave free on the first volume (default 0)")
        ->type_name("SIZE");
    CLI::Option* minFreeOption = spanCmd->add_option("--min-free-space", minFree,
                        "Refuse volumes with less free space than this (default 65535)")
        ->type_name("SIZE");
    spanCmd->add_flag("--erase-disks", span.eraseDisks,
                      "Delete everything on each removable disk before writing to it");
    AddCommonOptions(*spanCmd, spanYes, spanNoClobber, span.common.quiet);
    spanCmd->footer("On fixed and network drives the volumes are numbered files next to TARGET\n"
                    "(TARGET001.zip, TARGET002.zip, ...); on removable drives each disk gets TARGET.\n\n" +
                    MediaTableText() +
                    "\nExample:\n"
                    "  zipspan span photos.zip sets/photos.zip --max-volume-size 1.44M\n"
                    "  writes sets/photos001.zip, sets/photos002.zip, ... of at most 1457664 bytes each.");

    // ---- unspan ----
    UnSpanOptions unspan;
    bool unspanYes = false, unspanNoClobber = false;
    CLI::App* unspanCmd = app.add_subcommand("unspan", "Join a spanned set back into one ZIP archive");
    unspanCmd->add_option("LAST_VOLUME", unspan.lastVolume,
                          "The last volume of the set (the one that ends the archive)")
        ->required();
    unspanCmd->add_option("TARGET", unspan.target,
                          "The archive to write (its extension becomes .zip), or a directory "
                          "to write it into, named after the set (backup.zip for backup003.zip)")
        ->required();
    AddCommonOptions(*unspanCmd, unspanYes, unspanNoClobber, unspan.common.quiet);
    unspanCmd->footer(
        "An existing TARGET is replaced only after you agree on the terminal, or with --yes.\n"
        "\nExample:\n"
        "  zipspan unspan sets/photos003.zip photos-joined.zip\n"
        "  reads sets/photos001.zip to sets/photos003.zip and writes photos-joined.zip.");

    // ---- islast ----
    std::string isLastFile;
    CLI::App* isLastCmd = app.add_subcommand(
        "islast", "Tell whether FILE ends a ZIP archive: exit 0 when it does, 1 when not");
    isLastCmd->add_option("FILE", isLastFile, "The file to examine")->required();
    isLastCmd->footer(
        "A file ends an archive when it is a whole archive or the last volume of a set.\n"
        "\nExample:\n"
        "  zipspan islast sets/photos003.zip && echo \"the set ends here\"");

    try {
        app.parse(argc, argv);
        if (!ParseSizes({{"--max-volume-size", maxVolumeOption, maxVolume, &span.maxVolumeSize},
                         {"--first-disk-reserve", reserveOption, reserve, &span.firstDiskReserve},
                         {"--min-free-space", minFreeOption, minFree, &span.minFreeSpace}})) {
            return kExitUsage;
        }
    } catch (const CLI::ParseError& e) {
        int status = app.exit(e);
        return status == 0 ? kExitSuccess : kExitUsage;
    }

    InstallInterruptHandlers();
    if (spanCmd->parsed()) {
        span.common.overwrite = RuleOf(spanYes, spanNoClobber);
        return RunSpan(span);
    }
    if (unspanCmd->parsed()) {
        unspan.common.overwrite = RuleOf(unspanYes, unspanNoClobber);
        return RunUnSpan(unspan);
    }
    return RunIsLast(isLastFile);
}
