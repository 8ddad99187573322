// The commands. Each returns the program's exit status: 0 success,
// 1 the operation failed (or was cancelled), 2 the request itself is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Questions.h"
#include "VolumeNames.h"

namespace zipspan {

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct CommonOptions {
    OverwriteRule overwrite = OverwriteRule::Ask;
    bool quiet = false;
};

struct SpanOptions {
    std::string source;
    std::string target;
    std::optional<std::int64_t> maxVolumeSize;
    std::optional<std::int64_t> firstDiskReserve;
    std::optional<std::int64_t> minFreeSpace;
    bool eraseDisks = false;
    bool noFlush = false;
    Naming naming = Naming::Numbered;
    bool verify = false;
    CommonOptions common;
};

struct UnSpanOptions {
    std::string lastVolume;
    std::string target;
    bool verify = true;  // the joined archive is checked before it is kept
    CommonOptions common;
};

struct TestOptions {
    std::string path;
    bool quiet = false;
};

int RunSpan(const SpanOptions& options);
int RunUnSpan(const UnSpanOptions& options);
int RunTest(const TestOptions& options);
int RunIsLast(const std::string& path);

}  // namespace zipspan
