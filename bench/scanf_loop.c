/* What a user would otherwise write to read numbers until the input ends.
 * Kept only to measure. */
#include <stdio.h>

int main(void) {
    long long sum = 0;
    int x = 0;
    while (scanf("%d", &x) == 1) {
        sum += x;
    }
    printf("%lld\n", sum);
    return 0;
}
