// Asks for a date on standard input, then reads the rest of it line by line:
// the reader takes nothing from std::cin past the numbers it accepts.
#include <iostream>
#include <string>

#include <parity/streams.hpp>

int main() {
    std::cout << "A date, then some lines.\n";
    const auto day = parity::read_bounded_int(std::cin, std::cout, 1, 31, "Day: ");
    const auto month = parity::read_bounded_int(std::cin, std::cout, 1, 12, "Month: ");
    if (!day || !month) {
        return 1;
    }
    std::cout << "Day " << *day << " of month " << *month << '\n';
    std::string line;
    std::getline(std::cin, line);
    std::cout << "the rest of its line: \"" << line << "\"\n";
    int lines = 0;
    while (std::getline(std::cin, line)) {
        ++lines;
    }
    std::cout << "lines: " << lines << '\n';
    return 0;
}
