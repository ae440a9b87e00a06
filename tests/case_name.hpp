#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each row of a table of cases by its `name` field.
struct case_name {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};
