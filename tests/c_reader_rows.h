/* The rows that the C test runs through parity/reader.h and that
   stream_adapters_test runs through the C++ FILE adapter: the same input,
   bounds and prompt give the same outcome, number, errno, output and rest
   of the input on both; and the code that runs one. C99 with POSIX (a C
   build defines _POSIX_C_SOURCE), and C++. */
#ifndef PARITY_TESTS_C_READER_ROWS_H
#define PARITY_TESTS_C_READER_ROWS_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <parity/reader.h>

/* Where a row's input comes from, and where its output goes. */
enum c_row_input { C_ROW_TEXT, C_ROW_A_DIRECTORY, C_ROW_NO_STREAM };
enum c_row_output { C_ROW_CAPTURED, C_ROW_A_FULL_DEVICE };

struct c_row {
    const char *name;
    enum c_row_input from;
    const char *input; /* fed through a pipe and through a file */
    int32_t lower;
    int32_t upper;
    const char *prompt; /* null: the built-in one */
    enum c_row_output to;
    enum parity_outcome outcome;
    int32_t number; /* stored where a number came; else left at -1 */
    int error;      /* errno after the call; 0: as it was before */
    const char *written;
    const char *left; /* what getc() then reads, to the end */
};

#define C_ROW_PROMPT "Provide a number x between 0 and 100: "

/* A conversion, in either language's own words. */
#ifdef __cplusplus
#define C_ROW_AS(type, value) static_cast<type>(value)
#else
#define C_ROW_AS(type, value) ((type)(value))
#endif

/* clang-format off */
static const struct c_row c_rows[] = {
    {.name = "a_rejected_number_then_the_rest", .from = C_ROW_TEXT, .input = "150 7 rest\n", .lower = 0, .upper = 100, .prompt = 0, .to = C_ROW_CAPTURED, .outcome = PARITY_NUMBER, .number = 7, .error = 0, .written = C_ROW_PROMPT C_ROW_PROMPT, .left = " rest\n"},
    {.name = "text_then_a_number", .from = C_ROW_TEXT, .input = "abc 9\n5\n", .lower = 0, .upper = 100, .prompt = 0, .to = C_ROW_CAPTURED, .outcome = PARITY_NUMBER, .number = 5, .error = 0, .written = C_ROW_PROMPT C_ROW_PROMPT, .left = "\n"},
    {.name = "the_end_before_a_number", .from = C_ROW_TEXT, .input = "150\n", .lower = 0, .upper = 100, .prompt = 0, .to = C_ROW_CAPTURED, .outcome = PARITY_END_OF_INPUT, .number = -1, .error = 0, .written = C_ROW_PROMPT C_ROW_PROMPT, .left = ""},
    {.name = "a_number_at_the_end_with_no_line_end", .from = C_ROW_TEXT, .input = "150\n7", .lower = 0, .upper = 100, .prompt = 0, .to = C_ROW_CAPTURED, .outcome = PARITY_NUMBER, .number = 7, .error = 0, .written = C_ROW_PROMPT C_ROW_PROMPT, .left = ""},
    {.name = "too_big_to_wrap", .from = C_ROW_TEXT, .input = "4294967297\n1\n", .lower = 0, .upper = 100, .prompt = 0, .to = C_ROW_CAPTURED, .outcome = PARITY_NUMBER, .number = 1, .error = 0, .written = C_ROW_PROMPT C_ROW_PROMPT, .left = "\n"},
    {.name = "a_callers_prompt", .from = C_ROW_TEXT, .input = "x\n5\n", .lower = 0, .upper = 9, .prompt = "? ", .to = C_ROW_CAPTURED, .outcome = PARITY_NUMBER, .number = 5, .error = 0, .written = "? ? ", .left = "\n"},
    {.name = "a_prompt_that_starts_past_ascii", .from = C_ROW_TEXT, .input = "x\n5\n", .lower = 0, .upper = 9, .prompt = "\xc2\xbfN\xc3\xbamero? ", .to = C_ROW_CAPTURED, .outcome = PARITY_NUMBER, .number = 5, .error = 0, .written = "\xc2\xbfN\xc3\xbamero? \xc2\xbfN\xc3\xbamero? ", .left = "\n"},
    {.name = "no_prompt", .from = C_ROW_TEXT, .input = "12 3", .lower = 0, .upper = 9, .prompt = "", .to = C_ROW_CAPTURED, .outcome = PARITY_NUMBER, .number = 3, .error = 0, .written = "", .left = ""},
    {.name = "a_read_error", .from = C_ROW_A_DIRECTORY, .input = "", .lower = 0, .upper = 100, .prompt = 0, .to = C_ROW_CAPTURED, .outcome = PARITY_READ_ERROR, .number = -1, .error = EISDIR, .written = C_ROW_PROMPT, .left = ""},
    {.name = "a_failed_write", .from = C_ROW_TEXT, .input = "7\n", .lower = 0, .upper = 100, .prompt = 0, .to = C_ROW_A_FULL_DEVICE, .outcome = PARITY_WRITE_FAILED, .number = -1, .error = ENOSPC, .written = "", .left = "7\n"},
    {.name = "bounds_in_the_wrong_order", .from = C_ROW_TEXT, .input = "7\n", .lower = 9, .upper = 0, .prompt = 0, .to = C_ROW_CAPTURED, .outcome = PARITY_REFUSED, .number = -1, .error = EINVAL, .written = "", .left = "7\n"},
    {.name = "no_input_stream", .from = C_ROW_NO_STREAM, .input = "", .lower = 0, .upper = 100, .prompt = 0, .to = C_ROW_CAPTURED, .outcome = PARITY_REFUSED, .number = -1, .error = EINVAL, .written = "", .left = ""}
};
/* clang-format on */

/* How a row's text input reaches the reader. */
enum c_row_way { C_ROW_THROUGH_A_PIPE, C_ROW_THROUGH_A_FILE };

/* A call of the reader as parity/reader.h declares it. */
typedef enum parity_outcome (*c_row_reader)(FILE *in, FILE *out, int32_t lower, int32_t upper,
                                            const char *prompt, int32_t *number);

enum c_row_verdict { C_ROW_PASSED, C_ROW_FAILED, C_ROW_SKIPPED };

static FILE *c_row_text_input(const char *text, enum c_row_way way) {
    const size_t size = strlen(text);
    if (way == C_ROW_THROUGH_A_FILE) {
        FILE *file = tmpfile();
        if (file != NULL && fwrite(text, 1, size, file) == size && fseek(file, 0, SEEK_SET) == 0) {
            return file;
        }
        return NULL;
    }
    int ends[2];
    if (pipe(ends) != 0) {
        return NULL;
    }
    const ssize_t written = write(ends[1], text, size);
    C_ROW_AS(void, close(ends[1]));
    if (written < 0 || C_ROW_AS(size_t, written) != size) {
        C_ROW_AS(void, close(ends[0]));
        return NULL;
    }
    return fdopen(ends[0], "r");
}

/* /dev/full where it refuses writes; a build chroot may lack it, or have a
   file of that name. */
static FILE *c_row_full_device(void) {
    FILE *full = fopen("/dev/full", "w");
    if (full != NULL && (fputc('x', full) == EOF || fflush(full) == 0)) {
        C_ROW_AS(void, fclose(full));
        return NULL;
    }
    if (full != NULL) {
        clearerr(full);
    }
    return full;
}

/* All that is left in `file`, into `text` of `size` bytes. */
static void c_row_rest(FILE *file, char *text, size_t size) {
    size_t at = 0;
    for (int c = getc(file); c != EOF && at + 1 < size; c = getc(file)) {
        text[at++] = C_ROW_AS(char, c);
    }
    text[at] = '\0';
}

/* Runs `row` through `call`, its input taken `way`; says what differed in
   `report`. */
static enum c_row_verdict c_row_run(const struct c_row *row, enum c_row_way way, c_row_reader call,
                                    char *report, size_t report_size) {
    FILE *in = NULL;
    if (row->from == C_ROW_TEXT) {
        in = c_row_text_input(row->input, way);
    } else if (row->from == C_ROW_A_DIRECTORY) {
        in = fopen("/", "r");
    }
    FILE *out = row->to == C_ROW_A_FULL_DEVICE ? c_row_full_device() : tmpfile();
    if (out == NULL || (in == NULL && row->from != C_ROW_NO_STREAM)) {
        C_ROW_AS(void,
                 snprintf(report, report_size, "no /dev/full that refuses writes, or no stream"));
        if (in != NULL) {
            C_ROW_AS(void, fclose(in));
        }
        if (out != NULL) {
            C_ROW_AS(void, fclose(out));
        }
        return C_ROW_SKIPPED;
    }
    int32_t number = -1;
    errno = ERANGE; /* left as it was where the outcome has no errno */
    const enum parity_outcome outcome = call(in, out, row->lower, row->upper, row->prompt, &number);
    const int error = errno;
    char written[256] = "";
    char left[256] = "";
    if (row->to == C_ROW_CAPTURED) {
        rewind(out);
        c_row_rest(out, written, sizeof written);
    }
    if (in != NULL && row->from == C_ROW_TEXT) {
        c_row_rest(in, left, sizeof left);
    }
    if (in != NULL) {
        C_ROW_AS(void, fclose(in));
    }
    C_ROW_AS(void, fclose(out));
    const int expected_error = row->error != 0 ? row->error : ERANGE;
    const int same = (outcome == row->outcome && number == row->number && error == expected_error &&
                      (row->to != C_ROW_CAPTURED || strcmp(written, row->written) == 0) &&
                      strcmp(left, row->left) == 0)
                         ? 1
                         : 0;
    if (same == 0) {
        C_ROW_AS(void, snprintf(report, report_size,
                                "outcome %d (want %d), number %ld (want %ld), errno %d (want %d), "
                                "written \"%s\", left \"%s\" (want \"%s\")",
                                C_ROW_AS(int, outcome), C_ROW_AS(int, row->outcome),
                                C_ROW_AS(long, number), C_ROW_AS(long, row->number), error,
                                expected_error, written, left, row->left));
    }
    return same != 0 ? C_ROW_PASSED : C_ROW_FAILED;
}

#endif /* PARITY_TESTS_C_READER_ROWS_H */
