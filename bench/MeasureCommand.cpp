// Runs one command and prints what it cost, for bench/spanbench.py:
//   qzs_bench_measure [--even-memory BYTES] OUTPUT COMMAND [ARGUMENT...]
// The command's standard output goes to the file OUTPUT ("-" for none), its
// standard error is this program's. One JSON line on standard output:
//   {"status": 0, "wall": 0.123456, "user": 0.1, "sys": 0.02, "maxrss_kib": 3400}
//
// --even-memory: just before the clock starts, a child of this program
// touches BYTES of memory in 2 MiB pages and frees them. This machine gives
// memory that has been free for a while back to its host (free page
// reporting), and it sets up memory never used since boot only when it is
// first asked for (deferred page initialisation): whichever command first
// takes such memory, for its page cache or its buffers, pays several times
// the copy's cost for it. Copying a 400 MB file with dd (median of 6 runs)
// took 0.18 s right after another run and 1.06 s after three idle seconds;
// with this done first, 0.16 and 0.17 s. Touching the same amount in 4 KiB
// pages did not help (1.29 s after the idle seconds). The child's peak
// memory is its own, so it does not show in the command's.
//
// A small program of its own starts the command, and not the Python script
// itself, because a process's peak resident set size is carried over from
// the process it was forked from: measured from the script, every command
// would seem to need at least the memory the script holds.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Touches bytes of fresh memory in 2 MiB pages and gives it back, in a child
// process; false when that failed.
bool EvenMemory(std::size_t bytes) {
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    const std::size_t size = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        void* const mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) _exit(1);
        const auto address = reinterpret_cast<std::uintptr_t>(mapped);
        auto* const start = reinterpret_cast<volatile char*>((address + kLargePage - 1) & ~(kLargePage - 1));
        madvise(const_cast<char*>(start), size, MADV_HUGEPAGE);
        // Every small page, in case a large one could not be had.
        for (std::size_t i = 0; i < size; i += 4096) start[i] = 1;
        munmap(mapped, size + kLargePage);
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char kUsage[] = "usage: qzs_bench_measure [--even-memory BYTES] OUTPUT COMMAND [ARGUMENT...]\n";

}  // namespace

int main(int argc, char** argv) {
    std::size_t evenBytes = 0;
    if (argc > 2 && std::strcmp(argv[1], "--even-memory") == 0) {
        char* end = nullptr;
        evenBytes = std::strtoull(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0') {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const char* output = std::strcmp(argv[1], "-") == 0 ? "/dev/null" : argv[1];
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "qzs_bench_measure: %s: %s\n", output, std::strerror(errno));
        return 2;
    }

    if (evenBytes != 0 && !EvenMemory(evenBytes)) {
        std::fprintf(stderr, "qzs_bench_measure: could not even out %zu bytes of memory\n", evenBytes);
        return 2;
    }

    const double start = Now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("qzs_bench_measure: fork");
        return 2;
    }
    if (child == 0) {
        dup2(out, STDOUT_FILENO);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "qzs_bench_measure: %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("qzs_bench_measure: wait4");
        return 2;
    }
    const double wall = Now() - start;
    close(out);

    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("{\"status\": %d, \"wall\": %.6f, \"user\": %.6f, \"sys\": %.6f, "
                "\"maxrss_kib\": %ld}\n",
                exitStatus, wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
                usage.ru_maxrss);
    return 0;
}
