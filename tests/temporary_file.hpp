/*
 * Gives a test a uniquely named file with chosen bytes, and drains a descriptor into a string.
 */
#pragma once

// A file that is gone when the test ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace parity::tests {

struct temporary_file {
    std::filesystem::path path;

    explicit temporary_file(const std::string& contents) {
        std::string name = (std::filesystem::temp_directory_path() / "parity_test_XXXXXX").string();
        // Replaces the X's in place, hence the mutable string, and creates the file, so tests
        // running at once get different ones.
        const int fd = mkstemp(name.data());
        EXPECT_GE(fd, 0);
        close(fd);
        path = name;
        // The unnamed stream is flushed and closed as this statement ends, before the test can use
        // the file.
        std::ofstream(path, std::ios::binary) << contents;
    }
    ~temporary_file() { std::filesystem::remove(path); }
    // A copy's destructor would remove the file while the other still names it.
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    std::string contents() const {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
};

// All that can still be read from `fd`.
inline std::string read_rest(int fd) {
    std::string rest;
    std::string buffer(65536, '\0');
    // A short read does not end the loop; only 0 or an error does.
    for (ssize_t n = 0; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
        rest.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return rest;
}

}  // namespace parity::tests
