#pragma once

// Tables of cases: structs with a `name` field, one per row of a
// parameterized test.

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace parity::tests {

template <class Case>
concept named_case = requires(const Case& row) {
    { row.name } -> std::convertible_to<std::string>;
};

// Names each row in the test's name.
struct case_name {
    template <named_case Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

// Names the row in a failure message, where GoogleTest would show its bytes.
template <named_case Case>
void PrintTo(const Case& row, std::ostream* os) {
    *os << row.name;
}

}  // namespace parity::tests
