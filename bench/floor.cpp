// The least any implementation must do for a run of rejected numbers: split
// the input into blank-separated tokens and copy one ready-made prompt per
// token into a large output buffer. It checks nothing and converts nothing;
// kept only to measure against.

#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view prompt = "Provide a number x between 0 and 100: ";
constexpr std::size_t buffer_size = 1 << 20;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

void write_out(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

int main() {
    static std::array<char, buffer_size> in{};
    static std::array<char, buffer_size> out{};
    std::size_t used = 0;
    bool in_token = false;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, in.data(), in.size());
        if (got <= 0) {
            break;
        }
        for (const char c : std::string_view(in.data(), static_cast<std::size_t>(got))) {
            const bool space = is_space(c);
            if (!space && !in_token) {
                if (used + prompt.size() > out.size()) {
                    write_out(out.data(), used);
                    used = 0;
                }
                std::memcpy(out.data() + used, prompt.data(), prompt.size());
                used += prompt.size();
            }
            in_token = !space;
        }
    }
    write_out(out.data(), used);
    write_out("x is odd\n", 9);
    return 0;
}
