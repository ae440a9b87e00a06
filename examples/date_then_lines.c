/* Asks for a date on standard input, then reads the rest of it line by
   line: the reader takes nothing from stdin past the numbers it accepts. */
#include <stdio.h>
#include <string.h>

#include <parity/reader.h>

int main(void) {
    int32_t day = 0;
    int32_t month = 0;
    char line[4096];
    int lines = 0;
    int at_a_line_start = 1;

    (void)fputs("A date, then some lines.\n", stdout);
    if (parity_read_bounded_int(stdin, stdout, 1, 31, "Day: ", &day) != PARITY_NUMBER ||
        parity_read_bounded_int(stdin, stdout, 1, 12, "Month: ", &month) != PARITY_NUMBER) {
        return 1;
    }
    printf("Day %d of month %d\n", (int)day, (int)month);
    if (fgets(line, (int)sizeof line, stdin) == NULL) {
        line[0] = '\0';
    }
    line[strcspn(line, "\n")] = '\0';
    printf("the rest of its line: \"%s\"\n", line);
    /* Lines as std::getline() counts them: the last may lack its line end. */
    while (fgets(line, (int)sizeof line, stdin) != NULL) {
        lines += at_a_line_start;
        at_a_line_start = strchr(line, '\n') != NULL;
    }
    printf("lines: %d\n", lines);
    return 0;
}
