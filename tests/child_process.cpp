#include "child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include "child_report.hpp"
#if defined(PARITY_HAVE_PTY_H)
#include <pty.h>
#elif defined(PARITY_HAVE_UTIL_H)
#include <util.h>
#elif defined(PARITY_HAVE_LIBUTIL_H)
#include <libutil.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace parity::tests {
namespace {

using clock_type = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The parent must survive writing to a child that has gone.
void ignore_sigpipe() { static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); }

// Words of PARITY_TEST_WRAPPER, a command such as valgrind to run the
// program under, or else of the emulator that runs a program built for
// another machine; split at blanks.
std::vector<std::string> wrapper_words() {
    std::vector<std::string> words;
    const char* wrapper = std::getenv("PARITY_TEST_WRAPPER");
    std::istringstream line(wrapper != nullptr ? wrapper : PARITY_EMULATOR);
    for (std::string word; line >> word;) {
        words.push_back(word);
    }
    return words;
}

// What the child executes, made before fork(): a test may have threads, and
// after fork() the child calls only what is safe there.
struct child_command {
    std::vector<std::string> words;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

child_command make_command(const std::string& program, const run_options& options) {
    child_command command;
    command.words = wrapper_words();
    command.words.push_back(program);
    command.words.insert(command.words.end(), options.args.begin(), options.args.end());
    for (char** variable = environ; !options.only_given_environment && *variable != nullptr;
         ++variable) {
        command.environment.emplace_back(*variable);
    }
    command.environment.insert(command.environment.end(), options.environment.begin(),
                               options.environment.end());
    if (!options.preload.empty()) {
        // An emulator is a program of this machine: the library is for the
        // one it runs, which qemu-user's loader takes from QEMU_SET_ENV.
        const bool emulated = std::getenv("PARITY_TEST_WRAPPER") == nullptr &&
                              std::string_view(PARITY_EMULATOR).starts_with("qemu-");
        command.environment.push_back((emulated ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") +
                                      options.preload);
    }
    for (std::string& word : command.words) {
        command.argv.push_back(word.data());
    }
    command.argv.push_back(nullptr);
    for (std::string& variable : command.environment) {
        command.envp.push_back(variable.data());
    }
    command.envp.push_back(nullptr);
    return command;
}

// In the child: the program starts with the signals and limits its parent
// passes on; SIGPIPE is otherwise at its default, as a shell starts it.
[[noreturn]] void exec_program(const child_command& command, const run_options& options) {
    static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
    for (const int ignored : options.ignored_signals) {
        static_cast<void>(std::signal(ignored, SIG_IGN));
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : options.blocked_signals) {
        sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    for (const auto& [resource, value] : options.limits) {
        const rlimit limit{value, value};
        if (setrlimit(resource, &limit) != 0) {
            _exit(125);
        }
    }
    execvpe(command.argv.front(), command.argv.data(), command.envp.data());
    _exit(127);  // it failed
}

int milliseconds_left(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Appends what can be read from `fd` now; returns false at its end.
bool read_some(int fd, std::string& into) {
    std::array<char, 65536> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(n));
        return true;
    }
    // EIO is how a pseudo-terminal's master side sees the child's end.
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

void set_status(int raw, std::optional<int>& status, int& signal) {
    if (WIFEXITED(raw)) {
        status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        signal = WTERMSIG(raw);
    }
}

// In the child: makes `target` what `setup` says, `pipe_end` for a pipe.
void connect(const stream_setup& setup, int target, int pipe_end, int file_flags) {
    switch (setup.how) {
        case stream_setup::kind::file: {
            const int fd = open(setup.path.c_str(),
                                setup.open_flags >= 0 ? setup.open_flags : file_flags, 0600);
            if (fd < 0) {
                _exit(126);
            }
            dup2(fd, target);
            close(fd);
            break;
        }
        case stream_setup::kind::descriptor:
            dup2(setup.fd, target);
            break;
        case stream_setup::kind::closed:
            close(target);
            break;
        default:
            dup2(pipe_end, target);
    }
}

// Once all of the input is in the pipe: what options.then says.
void after_all_input(const run_options& options, int& to_child, std::size_t& written) {
    if (to_child < 0 || written < options.input.size()) {
        return;
    }
    if (options.then == after_input::repeat && !options.input.empty()) {
        written = 0;
    } else if (options.then == after_input::close) {
        close(to_child);
        to_child = -1;
    }
}

// Writes what the pipe takes of the rest of the input.
void feed(const std::string& input, int& to_child, std::size_t& written) {
    const ssize_t n = write(to_child, input.data() + written, input.size() - written);
    if (n > 0) {
        written += static_cast<std::size_t>(n);
    } else if (errno != EAGAIN && errno != EINTR) {
        // The child stopped reading, as it may once it has its number.
        close(to_child);
        to_child = -1;
    }
}

}  // namespace

live_child start_program(const std::string& program, const run_options& options) {
    ignore_sigpipe();
    const child_command command = make_command(program, options);
    report_start(command.words, options, false);
    // All with O_CLOEXEC, so that only the descriptors set up below reach the child.
    std::array<int, 2> in_pipe{-1, -1};
    std::array<int, 2> out_pipe{-1, -1};
    std::array<int, 2> err_pipe{-1, -1};
    if (pipe2(in_pipe.data(), O_CLOEXEC) != 0 || pipe2(out_pipe.data(), O_CLOEXEC) != 0 ||
        pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
        fail("pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        connect(options.in, STDIN_FILENO, in_pipe[0], O_RDONLY);
        connect(options.out, STDOUT_FILENO, out_pipe[1], O_WRONLY | O_CREAT | O_TRUNC);
        dup2(err_pipe[1], STDERR_FILENO);
        exec_program(command, options);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    live_child child{
        .pid = pid, .to_child = in_pipe[1], .from_child = out_pipe[0], .errors = err_pipe[0]};
    if (options.in.how != stream_setup::kind::pipe) {
        close(child.to_child);
        child.to_child = -1;
    }
    if (options.out.how != stream_setup::kind::pipe) {
        close(child.from_child);
        child.from_child = -1;
    }
    return child;
}

run_result run_program(const std::string& program, const run_options& options,
                       std::chrono::seconds limit) {
    live_child child = start_program(program, options);
    int& to_child = child.to_child;
    int& from_child = child.from_child;
    int& errors = child.errors;
    if (to_child >= 0) {
        fcntl(to_child, F_SETFL, O_NONBLOCK);
    }

    run_result result;
    const auto deadline = clock_type::now() + limit;
    std::size_t written = 0;
    while (from_child >= 0 || errors >= 0 || (to_child >= 0 && written < options.input.size())) {
        after_all_input(options, to_child, written);
        // A pipe held open is not polled: it would be ready for ever.
        const bool feeding = to_child >= 0 && written < options.input.size();
        std::array<pollfd, 3> fds{
            {{feeding ? to_child : -1, POLLOUT, 0}, {from_child, POLLIN, 0}, {errors, POLLIN, 0}}};
        const int ready = poll(fds.data(), fds.size(), milliseconds_left(deadline));
        if (ready < 0 && errno != EINTR) {
            fail("poll");
        }
        // Endless input keeps the pipe ready, so poll() alone may never time out.
        if (ready == 0 || clock_type::now() >= deadline) {
            result.timed_out = true;
            kill(child.pid, SIGKILL);
            break;
        }
        if (fds[0].revents != 0) {
            feed(options.input, to_child, written);
        }
        if (fds[1].revents != 0 &&
            (!read_some(from_child, result.out) || result.out.size() >= options.output_limit)) {
            close(from_child);
            from_child = -1;
        }
        if (fds[2].revents != 0 && !read_some(errors, result.err)) {
            close(errors);
            errors = -1;
        }
    }
    for (const int fd : {to_child, from_child, errors}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    int raw = 0;
    if (waitpid(child.pid, &raw, 0) != child.pid) {
        fail("waitpid");
    }
    set_status(raw, result.status, result.signal);
    report_end(raw, &result.out, &result.err, result.timed_out);
    return result;
}

bool runs_under_a_wrapper() { return !wrapper_words().empty(); }

// An emulator writes nothing of its own; the tools PARITY_TEST_WRAPPER names
// (valgrind keeps the command line in a file) may.
bool wrapper_writes_files() { return std::getenv("PARITY_TEST_WRAPPER") != nullptr; }

std::optional<std::string> unavailable(const stream_setup& setup) {
    if (setup.how != stream_setup::kind::file || !setup.path.starts_with("/dev/")) {
        return std::nullopt;
    }
    const int fd = open(setup.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return setup.path + ": " + std::strerror(errno);
    }
    // A device that stands in for another under its name does not act as it.
    const bool refuses = setup.path != "/dev/full" || (write(fd, "x", 1) < 0 && errno == ENOSPC);
    close(fd);
    if (!refuses) {
        return setup.path + " takes what is written to it";
    }
    return std::nullopt;
}

std::optional<std::string> no_terminal() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return std::string("no pseudo-terminal: ") + std::strerror(errno);
    }
    close(master);
    close(slave);
    return std::nullopt;
}

pseudo_terminal open_terminal() {
    pseudo_terminal pair;
    if (openpty(&pair.master, &pair.terminal, nullptr, nullptr, nullptr) != 0) {
        fail("openpty");
    }
    // A child that kept the master open would keep the terminal from
    // hanging up when the test closes it.
    if (fcntl(pair.master, F_SETFD, FD_CLOEXEC) != 0) {
        fail("fcntl");
    }
    return pair;
}

live_child start_on_terminal(const std::string& program, bool nonblocking) {
    ignore_sigpipe();
    const run_options options;
    const child_command command = make_command(program, options);
    report_start(command.words, options, true);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        fail("forkpty");
    }
    if (pid == 0) {
        // Standard input, output and error share one open file: the terminal.
        if (nonblocking && fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK) != 0) {
            _exit(125);
        }
        exec_program(command, options);
    }
    return {.pid = pid, .to_child = master, .from_child = master};
}

namespace {

// Reads from `fd` until `done` says that what has been read is enough, the
// other side closes, or `limit` passes; returns all that was read. A limit
// that passes fails the test: what was awaited never came.
template <class Predicate>
std::string read_while_not(int fd, std::chrono::milliseconds limit, Predicate done) {
    const auto deadline = clock_type::now() + limit;
    std::string text;
    while (!done(text)) {
        pollfd ready{fd, POLLIN, 0};
        const int n = poll(&ready, 1, milliseconds_left(deadline));
        if (n == 0) {
            ADD_FAILURE() << "waited " << limit.count()
                          << " ms in vain; what came: " << testing::PrintToString(text);
            break;
        }
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (n > 0 && !read_some(fd, text)) {
            break;
        }
    }
    return text;
}

}  // namespace

std::string read_until(int fd, std::string_view wanted, std::chrono::milliseconds limit) {
    return read_while_not(fd, limit,
                          [&](const std::string& text) { return text.ends_with(wanted); });
}

std::string read_to_end(int fd, std::chrono::milliseconds limit) {
    return read_while_not(fd, limit, [](const std::string& /*text*/) { return false; });
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write");
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {

// Waits for the child to end, killing it once `limit` has passed, and closes
// the test's ends of its streams; returns the raw status waitpid() gave.
int wait_for_end(live_child& child, std::chrono::milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    int raw = 0;
    bool killed = false;
    for (;;) {
        const pid_t done = waitpid(child.pid, &raw, WNOHANG);
        if (done == child.pid) {
            break;
        }
        if (done < 0) {
            fail("waitpid");
        }
        if (clock_type::now() >= deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &raw, 0);
            killed = true;
            break;
        }
        usleep(10'000);
    }
    report_end(raw, nullptr, nullptr, killed);
    if (child.from_child != child.to_child && child.from_child >= 0) {
        close(child.from_child);
    }
    for (const int fd : {child.to_child, child.errors}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    child = {};
    return raw;
}

}  // namespace

std::optional<int> wait_for_exit(live_child& child, std::chrono::milliseconds limit) {
    std::optional<int> status;
    int signal = 0;
    set_status(wait_for_end(child, limit), status, signal);
    return status;
}

int wait_for_signal(live_child& child, std::chrono::milliseconds limit) {
    std::optional<int> status;
    int signal = 0;
    set_status(wait_for_end(child, limit), status, signal);
    return signal;
}

bool is_running(const live_child& child) {
    // WNOWAIT leaves an ended child to be reaped by wait_for_exit().
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

std::optional<std::string> sleeping_call_argument(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string state;
    for (int field = 0; field < 3 && stat >> state; ++field) {
    }
    std::ifstream syscall(proc + "/syscall");
    std::string number;
    std::string first_argument;
    // "running", or -1 where the process is in no call.
    if (state != "S" || !(syscall >> number >> first_argument) || number == "running" ||
        number.starts_with('-')) {
        return std::nullopt;
    }
    return first_argument;
}

std::uint64_t bytes_read_by(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(io, line);) {
        if (line.starts_with("rchar:")) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

}  // namespace parity::tests
