#pragma once

// A stream buffer that does no more than the standard asks, for the tests
// and the exhaustive check of the stream adapter.

#include <cerrno>
#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <utility>

namespace parity::tests {

// What a test's stream buffer throws: a type of its own, so that no
// std::ios_base::failure passes for it.
struct buffer_gone {
    int where;
};

// Input with no get area and no putback position, as the standard allows:
// underflow() shows the next character, uflow() takes it, and nothing goes
// back. It can throw at a given offset, from underflow() or showmanyc(),
// leaving errno as told, and calls `before_a_look` before each underflow().
class bare_input : public std::streambuf {
  public:
    explicit bare_input(std::string text) : text_(std::move(text)) {}

    std::size_t throw_at = std::string::npos;
    bool showmanyc_throws = false;
    int errno_when_throwing = 0;
    int looks = 0;
    std::function<void()> before_a_look;

    // What is still in the buffer.
    std::string rest() const { return text_.substr(at_); }

    // Starts over on another text.
    void restart(std::string text) {
        text_ = std::move(text);
        at_ = 0;
    }

  protected:
    std::streamsize showmanyc() override {
        if (showmanyc_throws) {
            errno = errno_when_throwing;
            throw buffer_gone{1};
        }
        return 0;
    }
    int_type underflow() override {
        ++looks;
        if (before_a_look) {
            before_a_look();
        }
        return next();
    }
    int_type uflow() override {
        const int_type c = next();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            ++at_;
        }
        return c;
    }

  private:
    int_type next() {
        if (at_ >= throw_at) {
            errno = errno_when_throwing;
            throw buffer_gone{2};
        }
        return at_ < text_.size() ? traits_type::to_int_type(text_[at_]) : traits_type::eof();
    }

    std::string text_;
    std::size_t at_ = 0;
};

}  // namespace parity::tests
