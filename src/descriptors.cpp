// The core's read and write functions on file descriptors, and the
// hand-back of what it read ahead to a seekable one.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include <parity/descriptors.hpp>

namespace parity {
namespace {

// A descriptor that a parent left non-blocking answers EAGAIN where the
// reader would wait; then it waits here, and says so by that EAGAIN. A wait
// that fails is the call's error, with poll's errno: EAGAIN would have the
// reader call again for as long as poll fails.
ssize_t wait_if_not_ready(ssize_t n, int fd, short events) {
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const int error = errno;
        pollfd ready{.fd = fd, .events = events, .revents = 0};
        if (poll(&ready, 1, -1) < 0) {
            return -1;
        }
        errno = error;
    }
    return n;
}

static_assert(sizeof(off_t) >= 8, "files past 2 GiB need a 64-bit off_t (_FILE_OFFSET_BITS=64)");

}  // namespace

ssize_t read_descriptor(void* fd, std::span<char> buffer) noexcept {
    const int descriptor = *static_cast<const int*>(fd);
    return wait_if_not_ready(read(descriptor, buffer.data(), buffer.size()), descriptor, POLLIN);
}

ssize_t write_descriptor(void* fd, std::string_view data) noexcept {
    const int descriptor = *static_cast<const int*>(fd);
    return wait_if_not_ready(write(descriptor, data.data(), data.size()), descriptor, POLLOUT);
}

bool hand_back(int fd, reader_input& in) {
    if (in.to_hand_back == 0) {
        return false;
    }
    // What is unconsumed lies within what is handed back, and the offset is
    // an off_t.
    if (in.filled >= in.buffer.size() || in.consumed > in.filled ||
        in.to_hand_back < in.filled - in.consumed ||
        in.to_hand_back > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
    if (lseek(fd, -static_cast<off_t>(in.to_hand_back), SEEK_CUR) == static_cast<off_t>(-1)) {
        return false;
    }
    in.consumed = 0;
    in.filled = 0;
    in.to_hand_back = 0;
    return true;
}

}  // namespace parity
