#pragma once

// Pipes of the test's own, closed when they go: one that a program gets only
// where it is handed to it, and one whose buffer is full.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace parity::tests {

// A pipe whose descriptors do not reach the program unless handed to it.
struct test_pipe {
    int read_fd = -1;
    int write_fd = -1;

    test_pipe() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read_fd = fds[0];
        write_fd = fds[1];
    }
    // A pipe that holds `contents`, and whose write_fd is closed: its
    // reader meets the end after them.
    explicit test_pipe(const std::string& contents) : test_pipe() {
        EXPECT_EQ(write(write_fd, contents.data(), contents.size()),
                  static_cast<ssize_t>(contents.size()));
        close_write_fd();
    }
    ~test_pipe() {
        close_read_fd();
        close_write_fd();
    }
    test_pipe(const test_pipe&) = delete;
    test_pipe& operator=(const test_pipe&) = delete;

    void close_read_fd() {
        if (read_fd >= 0) {
            close(read_fd);
            read_fd = -1;
        }
    }
    void close_write_fd() {
        if (write_fd >= 0) {
            close(write_fd);
            write_fd = -1;
        }
    }
};

// A pipe with no room left: a write to it would wait for ever.
struct full_pipe : test_pipe {
    full_pipe() {
        const int flags = fcntl(write_fd, F_GETFL);
        fcntl(write_fd, F_SETFL, flags | O_NONBLOCK);
        const std::string block(65536, 'f');
        while (write(write_fd, block.data(), block.size()) > 0) {
        }
        // Full to the byte: a block may not fit where a byte still does.
        while (write(write_fd, "f", 1) > 0) {
        }
        fcntl(write_fd, F_SETFL, flags);
    }
};

}  // namespace parity::tests
