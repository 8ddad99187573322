// Runs one command and prints what it cost, for bench/spanbench.py:
//   qzs_bench_measure OUTPUT COMMAND [ARGUMENT...]
// The command's standard output goes to the file OUTPUT ("-" for none), its
// standard error is this program's. One JSON line on standard output:
//   {"status": 0, "wall": 0.123456, "user": 0.1, "sys": 0.02, "maxrss_kib": 3400}
//
// A small program of its own starts the command, and not the Python script
// itself, because a process's peak resident set size is carried over from
// the process it was forked from: measured from the script, every command
// would seem to need at least the memory the script holds.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qzs_bench_measure OUTPUT COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const char* output = std::strcmp(argv[1], "-") == 0 ? "/dev/null" : argv[1];
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        std::fprintf(stderr, "qzs_bench_measure: %s: %s\n", output, std::strerror(errno));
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
