/* parity's dialogue through the C header, on stdin and stdout: per number it
 * must cost little more than the program itself. Kept only to measure. */
#include <stdint.h>
#include <stdio.h>

#include <parity/reader.h>

int main(void) {
    int32_t x = 0;
    if (parity_read_bounded_int(stdin, stdout, 0, 100, NULL, &x) != PARITY_NUMBER) {
        return 1;
    }
    fputs(x % 2 != 0 ? "x is odd\n" : "x is even\n", stdout);
    return 0;
}
