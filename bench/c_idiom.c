/* What a user would otherwise write: printf the prompt and scanf("%d") until
 * the number is in range. Kept only to measure against; it is wrong on bad
 * input (text or the end of the input make it loop for ever). */
#include <stdio.h>

int main(void) {
    int x = 0;
    do {
        printf("Provide a number x between %d and %d: ", 0, 100);
        (void)scanf("%d", &x);
    } while (x < 0 || x > 100);
    printf(x % 2 ? "x is odd\n" : "x is even\n");
    return 0;
}
