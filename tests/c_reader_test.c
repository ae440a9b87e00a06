/* The reader from C, through parity/reader.h alone: each row of
   c_reader_rows.h through a pipe and through a file. Prints a line for each
   row that fails or skips, then "N passed, N failed, N skipped"; fails if
   any failed. */
#include <stdio.h>

#include "c_reader_rows.h"

int main(void) {
    static const char *const ways[] = {"a pipe", "a file"};
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (size_t i = 0; i < sizeof c_rows / sizeof c_rows[0]; ++i) {
        for (int way = C_ROW_THROUGH_A_PIPE; way <= C_ROW_THROUGH_A_FILE; ++way) {
            char report[1024] = "";
            const enum c_row_verdict verdict =
                c_row_run(&c_rows[i], C_ROW_AS(enum c_row_way, way), parity_read_bounded_int,
                          report, sizeof report);
            if (verdict == C_ROW_PASSED) {
                ++passed;
            } else {
                printf("%s %s, through %s: %s\n", verdict == C_ROW_FAILED ? "FAILED" : "skipped",
                       c_rows[i].name, ways[way], report);
                failed += verdict == C_ROW_FAILED;
                skipped += verdict == C_ROW_SKIPPED;
            }
        }
    }
    printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    return failed == 0 ? 0 : 1;
}
