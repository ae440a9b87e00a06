#pragma once

// Pipes of the test's own, closed when they go: one that a program gets only
// where it is handed to it, and one whose buffer is full.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace parity::tests {

// A pipe whose ends do not reach the program unless handed to it.
struct test_pipe {
    int read_end = -1;
    int write_end = -1;

    test_pipe() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        read_end = ends[0];
        write_end = ends[1];
    }
    // A pipe that holds `contents`, and whose write end is closed: its
    // reader meets the end after them.
    explicit test_pipe(const std::string& contents) : test_pipe() {
        EXPECT_EQ(write(write_end, contents.data(), contents.size()),
                  static_cast<ssize_t>(contents.size()));
        close_write_end();
    }
    ~test_pipe() {
        close_read_end();
        close_write_end();
    }
    test_pipe(const test_pipe&) = delete;
    test_pipe& operator=(const test_pipe&) = delete;

    void close_read_end() {
        if (read_end >= 0) {
            close(read_end);
            read_end = -1;
        }
    }
    void close_write_end() {
        if (write_end >= 0) {
            close(write_end);
            write_end = -1;
        }
    }
};

// A pipe with no room left: a write to it would wait for ever.
struct full_pipe : test_pipe {
    full_pipe() {
        const int flags = fcntl(write_end, F_GETFL);
        fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
        const std::string block(65536, 'f');
        while (write(write_end, block.data(), block.size()) > 0) {
        }
        // Full to the byte: a block may not fit where a byte still does.
        while (write(write_end, "f", 1) > 0) {
        }
        fcntl(write_end, F_SETFL, flags);
    }
};

}  // namespace parity::tests
