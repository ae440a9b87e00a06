// Preloaded into the program (LD_PRELOAD) by the tests that make its calls
// on standard input and output fail in ways no real file can be made to on
// demand. PARITY_FAULTS lists outcomes, each taken by the next call it
// names, in order:
//
//   read=E    read(2) on descriptor 0 fails with errno E (EIO, EPERM, ...)
//   write=E   write(2) on descriptor 1 fails with errno E
//   write=0   write(2) on descriptor 1 returns 0: no progress
//   close=E   close(2) of descriptor 1 fails with errno E, having closed it
//   poll=E    poll(2) fails with errno E
//   read=pass, write=pass, poll=pass
//             the call goes through, as it does once the outcomes for it
//             are used up
//
// Once the outcomes for a call are used up, it goes through as always.
//
// Where PARITY_CALL_COUNTS names a file, the program writes into it as it
// exits how many calls it made: "read N write N poll N", reads of
// descriptor 0 and writes to descriptor 1, each counted whether it failed
// or not, and every wait in poll(2).

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

enum class call { read, write, close, poll };

// An error of -1: the call goes through.
constexpr int passes = -1;

struct scripted_result {
    call on = call::read;
    int error = 0;  // 0: returns 0
};

constexpr std::array<std::pair<std::string_view, int>, 9> errors{{
    {"EAGAIN", EAGAIN},
    {"EINTR", EINTR},
    {"EIO", EIO},
    {"ENOMEM", ENOMEM},
    {"ENOSPC", ENOSPC},
    {"EPERM", EPERM},
    {"EPIPE", EPIPE},
    {"0", 0},
    {"pass", passes},
}};

struct fault_script {
    std::array<scripted_result, 16> outcomes{};
    std::size_t count = 0;
    std::array<std::size_t, 4> taken{};  // per call: how far into the outcomes
};

// Calls made, per call.
std::array<unsigned long, 4> counts{};

void count(call made) { ++counts[static_cast<std::size_t>(made)]; }

// A word the script cannot read is a typing error in a test.
[[noreturn]] void bad_script() { std::abort(); }

scripted_result parse_word(std::string_view word) {
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    const std::string_view value =
        word.substr(equals == std::string_view::npos ? word.size() : equals + 1);
    const auto* const error = std::find_if(errors.begin(), errors.end(),
                                           [&](const auto& known) { return known.first == value; });
    if (error == errors.end()) {
        bad_script();
    }
    if (name == "read") {
        return {call::read, error->second};
    }
    if (name == "write") {
        return {call::write, error->second};
    }
    if (name == "close") {
        return {call::close, error->second};
    }
    if (name == "poll") {
        return {call::poll, error->second};
    }
    bad_script();
}

fault_script parse(std::string_view text) {
    fault_script script;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        if (script.count == script.outcomes.size()) {
            bad_script();
        }
        script.outcomes[script.count++] = parse_word(text.substr(0, blank));
        text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    }
    return script;
}

fault_script& script() {
    static fault_script parsed = [] {
        const char* text = std::getenv("PARITY_FAULTS");
        return parse(text != nullptr ? text : "");
    }();
    return parsed;
}

// The next result scripted for `on`, if one is left that does not pass.
const scripted_result* next_fault(call on) {
    fault_script& s = script();
    std::size_t& taken = s.taken[static_cast<std::size_t>(on)];
    for (; taken < s.count; ++taken) {
        if (s.outcomes[taken].on == on) {
            const scripted_result* next = &s.outcomes[taken++];
            return next->error == passes ? nullptr : next;
        }
    }
    return nullptr;
}

template <class Function>
Function* real(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Written where a counter may not be left: at the exit, after main().
__attribute__((destructor)) void write_counts() {
    const char* path = std::getenv("PARITY_CALL_COUNTS");
    if (path == nullptr) {
        return;
    }
    std::array<char, 96> text{};
    const int size = std::snprintf(text.data(), text.size(), "read %lu write %lu poll %lu\n",
                                   counts[static_cast<std::size_t>(call::read)],
                                   counts[static_cast<std::size_t>(call::write)],
                                   counts[static_cast<std::size_t>(call::poll)]);
    static auto* const next_write = real<ssize_t(int, const void*, std::size_t)>("write");
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 && size > 0) {
        static_cast<void>(next_write(fd, text.data(), static_cast<std::size_t>(size)));
    }
}

ssize_t fail_with(int error) {
    if (error == 0) {
        return 0;
    }
    errno = error;
    return -1;
}

}  // namespace

// The C library's own names and parameters, which these stand in for.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name,bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

ssize_t read(int fd, void* buffer, std::size_t size) {
    if (fd == STDIN_FILENO) {
        count(call::read);
    }
    if (const scripted_result* fault = fd == STDIN_FILENO ? next_fault(call::read) : nullptr) {
        return fail_with(fault->error);
    }
    static auto* const next = real<ssize_t(int, void*, std::size_t)>("read");
    return next(fd, buffer, size);
}

// What a fortified read() becomes.
ssize_t __read_chk(int fd, void* buffer, std::size_t size, std::size_t /*room*/) {
    return read(fd, buffer, size);
}

ssize_t write(int fd, const void* data, std::size_t size) {
    if (fd == STDOUT_FILENO) {
        count(call::write);
    }
    if (const scripted_result* fault = fd == STDOUT_FILENO ? next_fault(call::write) : nullptr) {
        return fail_with(fault->error);
    }
    static auto* const next = real<ssize_t(int, const void*, std::size_t)>("write");
    return next(fd, data, size);
}

int poll(pollfd* fds, nfds_t count_of_fds, int timeout) {
    count(call::poll);
    if (const scripted_result* fault = next_fault(call::poll)) {
        errno = fault->error;
        return -1;
    }
    static auto* const next = real<int(pollfd*, nfds_t, int)>("poll");
    return next(fds, count_of_fds, timeout);
}

// What a fortified poll() may become.
int __poll_chk(pollfd* fds, nfds_t count_of_fds, int timeout, std::size_t /*room*/) {
    return poll(fds, count_of_fds, timeout);
}

int close(int fd) {
    static auto* const next = real<int(int)>("close");
    if (const scripted_result* fault = fd == STDOUT_FILENO ? next_fault(call::close) : nullptr) {
        next(fd);
        errno = fault->error;
        return -1;
    }
    return next(fd);
}
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name,bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
