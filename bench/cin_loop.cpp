// The loop that the dialogue on std::cin replaces: `std::cin >> x`, with
// clear() and ignore() after text. Kept only to measure against.

#include <iostream>
#include <limits>

int main() {
    int x = 0;
    for (;;) {
        std::cout << "Provide a number x between 0 and 100: ";
        if (std::cin >> x) {
            if (x >= 0 && x <= 100) {
                break;
            }
            continue;
        }
        if (std::cin.eof()) {
            return 1;
        }
        std::cin.clear();
        std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    std::cout << (x % 2 == 0 ? "x is even\n" : "x is odd\n");
    return 0;
}
