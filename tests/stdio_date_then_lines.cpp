// examples/date_then_lines.cpp on C stdio: the same dialogue and output, on
// stdin and stdout as FILE streams, for the tests that run both.
#include <array>
#include <cstdio>
#include <cstring>

#include <parity/streams.hpp>

int main() {
    static_cast<void>(std::fputs("A date, then some lines.\n", stdout));
    const auto day = parity::read_bounded_int(stdin, stdout, 1, 31, "Day: ");
    const auto month = parity::read_bounded_int(stdin, stdout, 1, 12, "Month: ");
    if (!day || !month) {
        return 1;
    }
    std::printf("Day %d of month %d\n", *day, *month);
    std::array<char, 4096> line{};
    if (std::fgets(line.data(), static_cast<int>(line.size()), stdin) == nullptr) {
        line[0] = '\0';
    }
    line[std::strcspn(line.data(), "\n")] = '\0';
    std::printf("the rest of its line: \"%s\"\n", line.data());
    // Lines as std::getline() counts them: the last may lack its line end.
    int lines = 0;
    for (bool at_a_line_start = true;
         std::fgets(line.data(), static_cast<int>(line.size()), stdin) != nullptr;) {
        lines += at_a_line_start ? 1 : 0;
        at_a_line_start = std::strchr(line.data(), '\n') != nullptr;
    }
    std::printf("lines: %d\n", lines);
    return 0;
}
