// Start-up wall time of two programs, run in turn, so that a load on the
// machine falls on both alike: each run reads INPUT and writes to /dev/null.
// Prints the median wall time of each, in microseconds, and the median of
// the ratios of the runs paired in turn.
//
//   startup_time RUNS INPUT PROGRAM OTHER

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One run of `program`, from its spawn to its end, in microseconds.
double run_once(const char* program, const char* input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string name = program;
    char* const argv[] = {name.data(), nullptr};
    char* const envp[] = {nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, envp) != 0) {
        std::perror(program);
        std::exit(1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        std::perror("waitpid");
        std::exit(1);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::micro>(took).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        static_cast<void>(std::fputs("usage: startup_time RUNS INPUT PROGRAM OTHER\n", stderr));
        return 2;
    }
    int runs = 0;
    const std::string_view count = argv[1];
    if (std::from_chars(count.data(), count.data() + count.size(), runs).ptr !=
            count.data() + count.size() ||
        runs < 1) {
        static_cast<void>(std::fputs("startup_time: RUNS is a whole number above 0\n", stderr));
        return 2;
    }
    const char* input = argv[2];
    std::vector<double> first;
    std::vector<double> second;
    std::vector<double> ratios;
    for (int warmup = 0; warmup < 20; ++warmup) {
        run_once(argv[3], input);
        run_once(argv[4], input);
    }
    // Which runs first changes from pair to pair, so neither is favoured.
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            first.push_back(run_once(argv[3], input));
            second.push_back(run_once(argv[4], input));
        } else {
            second.push_back(run_once(argv[4], input));
            first.push_back(run_once(argv[3], input));
        }
        ratios.push_back(first.back() / second.back());
    }
    std::printf("%.0f %.0f %.3f\n", median(first), median(second), median(ratios));
    return 0;
}
