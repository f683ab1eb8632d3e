// The kernel sets this build and processor run, up to the cap of the setting
// VANTOREL_GENERATOR, for tests parametrised over them: each test runs with
// its set forced through the core's one choice.
#pragma once

#include "core/cpu/kernel_choice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::testing {

inline std::vector<core::KernelSet> kernel_sets_here() {
    std::vector<core::KernelSet> sets;
    for (core::KernelSet set : core::every_kernel_set) {
        if (set <= core::kernel_set_cap() && core::kernel_set_runs_here(set)) sets.push_back(set);
    }
    return sets;
}

inline std::string kernel_set_name(const ::testing::TestParamInfo<core::KernelSet>& info) {
    return core::kernel_set_name(info.param);
}

// The set of the test is the core's choice while the test runs.
class EveryKernelSet : public ::testing::TestWithParam<core::KernelSet> {
protected:
    void SetUp() override { before_ = core::choose_kernel_set(GetParam()); }
    void TearDown() override { core::choose_kernel_set(before_); }

private:
    core::KernelSet before_ = core::KernelSet::scalar;
};

}  // namespace vantorel::testing
