// What a test that runs a program says of it on standard output, where
// CTest shows it for a failed test: the command it started and where its
// streams went, and how it ended. A long text is shown by its ends.

#include "child_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>

namespace parity::tests {
namespace {

constexpr std::size_t kept = 200;

// `text` as a C string literal's body would spell it.
std::string escaped(std::string_view text) {
    std::string s;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            s += "\\n";
        } else if (c == '\\' || c == '"') {
            s += {'\\', c};
        } else if (byte < 0x20 || byte >= 0x7f) {
            constexpr std::string_view hex = "0123456789abcdef";
            s += {'\\', 'x', hex[byte >> 4U], hex[byte & 0xfU]};
        } else {
            s += c;
        }
    }
    return s;
}

// A text of `total` bytes, shown by its first and last `kept` bytes where it
// is longer than both: some inputs are hundreds of kilobytes, and a failure
// should show where they start and end.
std::string shown(std::string_view head, std::string_view tail, std::uint64_t total) {
    if (total <= 2 * kept) {
        return '"' + escaped(head) + '"';
    }
    return '"' + escaped(head) + "\" ... (" + std::to_string(total - 2 * kept) +
           " bytes more) ... \"" + escaped(tail) + "\" (" + std::to_string(total) +
           " bytes in all)";
}

std::string shown(std::string_view text) {
    if (text.size() <= 2 * kept) {
        return shown(text, {}, text.size());
    }
    return shown(text.substr(0, kept), text.substr(text.size() - kept), text.size());
}

std::string shown(const stream_setup& setup) {
    switch (setup.how) {
        case stream_setup::kind::file:
            return "the file " + setup.path +
                   (setup.open_flags >= 0 ? " (open flags " + std::to_string(setup.open_flags) + ")"
                                          : "");
        case stream_setup::kind::descriptor: {
            std::array<char, 4096> target{};
            const std::string link = "/proc/self/fd/" + std::to_string(setup.fd);
            const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
            return "the test's descriptor " + std::to_string(setup.fd) +
                   (n > 0 ? ", " + std::string(target.data(), static_cast<std::size_t>(n)) : "");
        }
        case stream_setup::kind::closed:
            return "closed";
        case stream_setup::kind::pipe_nobody_reads:
            return "a pipe nobody reads";
        default:
            return "a pipe";
    }
}

// What a regular file the child reads holds, shown as shown() shows a
// text; the file may be gigabytes long, so only what is shown is read.
std::optional<std::string> shown_file(const stream_setup& setup) {
    const int fd = setup.how == stream_setup::kind::descriptor ? dup(setup.fd)
                   : setup.how == stream_setup::kind::file
                       ? open(setup.path.c_str(), O_RDONLY | O_CLOEXEC)
                       : -1;
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> contents;
    struct stat file {};
    if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
        const auto total = static_cast<std::uint64_t>(file.st_size);
        const auto part = [&](std::uint64_t from, std::size_t size) {
            std::string text(size, '\0');
            const ssize_t n = pread(fd, text.data(), text.size(), static_cast<off_t>(from));
            text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return text;
        };
        contents = total <= 2 * kept ? shown(part(0, static_cast<std::size_t>(total)), {}, total)
                                     : shown(part(0, kept), part(total - kept, kept), total);
    }
    close(fd);
    return contents;
}

// Says on standard output, where CTest shows it for a failed test, what a
// test started: the command, what it added to the environment, where the
// standard streams go, and the input it feeds.
}  // namespace

void report_start(const std::vector<std::string>& words, const run_options& options,
                  bool terminal) {
    std::ostringstream line;
    line << "ran:";
    if (options.only_given_environment) {
        line << " env -i";
    }
    for (const std::string& variable : options.environment) {
        line << ' ' << variable;
    }
    if (!options.preload.empty()) {
        line << " LD_PRELOAD=" << options.preload;
    }
    for (const std::string& word : words) {
        line << ' ' << word;
    }
    if (terminal) {
        line << "\n  on a pseudo-terminal";
    } else {
        line << "\n  stdin: " << shown(options.in) << "\n  stdout: " << shown(options.out);
        if (const std::optional<std::string> contents = shown_file(options.in)) {
            line << "\n  input: " << *contents;
        }
        if (options.in.how == stream_setup::kind::pipe) {
            line << "\n  input: " << shown(options.input)
                 << (options.then == after_input::repeat      ? ", again and again"
                     : options.then == after_input::hold_open ? ", then held open"
                                                              : ", then closed");
        }
    }
    for (const int signal : options.ignored_signals) {
        line << "\n  ignored: " << strsignal(signal);
    }
    for (const int signal : options.blocked_signals) {
        line << "\n  blocked: " << strsignal(signal);
    }
    for (const auto& [resource, value] : options.limits) {
        const char* name = resource == RLIMIT_FSIZE   ? "file size"
                           : resource == RLIMIT_STACK ? "stack"
                                                      : "resource";
        line << "\n  limit of " << name << " (" << resource << "): " << value;
    }
    std::cout << line.str() << std::endl;
}

// Says how the child ended, and, where the test gathered them, what came out.
void report_end(int raw, const std::string* out, const std::string* err, bool timed_out) {
    std::ostringstream line;
    if (WIFEXITED(raw)) {
        line << "ended: status " << WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        line << "ended: by " << strsignal(WTERMSIG(raw));
    }
    if (timed_out) {
        line << " (killed: it outlasted its time)";
    }
    if (out != nullptr) {
        line << "\n  stdout: " << shown(*out);
    }
    if (err != nullptr) {
        line << "\n  stderr: " << shown(*err);
    }
    std::cout << line.str() << std::endl;
}

}  // namespace parity::tests
