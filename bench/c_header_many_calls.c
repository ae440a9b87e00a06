/* The C header called once a number, with no prompt, until the input ends:
 * against scanf_loop.c, a call must cost a fraction of a scanf("%d"). Kept
 * only to measure. */
#include <stdint.h>
#include <stdio.h>

#include <parity/reader.h>

int main(void) {
    int64_t sum = 0;
    int32_t x = 0;
    while (parity_read_bounded_int(stdin, stdout, INT32_MIN, INT32_MAX, "", &x) == PARITY_NUMBER) {
        sum += x;
    }
    printf("%lld\n", (long long)sum);
    return 0;
}
