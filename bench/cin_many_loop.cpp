// What a user would otherwise write to read numbers from std::cin until the
// input ends. Kept only to measure against.

#include <cstdint>
#include <iostream>

int main() {
    std::int64_t sum = 0;
    int x = 0;
    while (std::cin >> x) {
        sum += x;
    }
    std::cout << sum << '\n';
    return 0;
}
