#pragma once

// A stream buffer that does no more than the standard asks, for the tests
// and the exhaustive check of the stream adapter.

#include <algorithm>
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
// back, unless it is told to take back. It can throw at a given offset, from underflow() or
// showmanyc(), leaving errno as told, and calls `before_a_look` before each underflow().
class bare_input : public std::streambuf {
  public:
    explicit bare_input(std::string text) : text_(std::move(text)) {}

    std::size_t throw_at = std::string::npos;
    bool showmanyc_throws = false;
    std::streamsize shows = 0;  // what showmanyc() says
    bool takes_back = false;    // pbackfail() steps back over what was taken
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
        return shows;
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
    int_type pbackfail(int_type c) override {
        if (!takes_back || at_ == 0 || !traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::eof();
        }
        --at_;
        return traits_type::to_int_type(text_[at_]);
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

// Input whose get area shows the text `area` bytes at a time, with up to
// `putback` bytes before them that can go back, as a file buffer's does. It
// can throw once from underflow() when it would show the byte at a given
// offset, and shows it at the next look.
class chunked_input : public std::streambuf {
  public:
    chunked_input(std::string text, std::size_t area, std::size_t putback)
        : text_(std::move(text)), area_(area), putback_(putback) {}

    std::size_t throw_once_at = std::string::npos;
    std::streamsize shows = 0;  // what showmanyc() says
    bool pbackfail_throws = false;

  protected:
    std::streamsize showmanyc() override { return shows; }
    int_type pbackfail(int_type c) override {
        if (pbackfail_throws) {
            throw buffer_gone{4};
        }
        return std::streambuf::pbackfail(c);
    }
    int_type underflow() override {
        const std::size_t at =
            gptr() == nullptr ? 0 : static_cast<std::size_t>(gptr() - text_.data());
        if (at >= throw_once_at) {
            throw_once_at = std::string::npos;
            throw buffer_gone{3};
        }
        if (at >= text_.size()) {
            return traits_type::eof();
        }
        char* const start = text_.data();
        setg(start + at - std::min(at, putback_), start + at,
             start + std::min(text_.size(), at + area_));
        return traits_type::to_int_type(*gptr());
    }

  private:
    std::string text_;
    std::size_t area_;
    std::size_t putback_;
};

}  // namespace parity::tests
