// The loss test's threshold of every rung: the least balance in cents that
// still passes balance - stake >= loss floor, for floors and stakes in whole
// cents, between cents and at the edges of the cent range.
#include "core/engine/stake_ladder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

using vantorel::core::cents_limit;
using vantorel::core::cents_value;
using vantorel::core::StakeLadder;

void expect_thresholds_hold(double base_unit, double loss_floor, std::uint32_t rungs) {
    StakeLadder ladder(base_unit, loss_floor, loss_floor + 1000.0, loss_floor + 500.0);
    for (std::uint32_t losses = 0; losses < rungs; ++losses) {
        const StakeLadder::Rung& rung = ladder.rung(losses);
        if (!rung.in_cents) continue;
        const auto passes = [&](std::int64_t cents) { return cents_value(cents) - rung.stake >= loss_floor; };
        const std::int64_t threshold = rung.loss_threshold;
        SCOPED_TRACE(::testing::Message() << "unit " << base_unit << " floor " << loss_floor << " losses " << losses);
        if (threshold <= -cents_limit) {
            EXPECT_TRUE(passes(-cents_limit));
        } else if (threshold > cents_limit) {
            EXPECT_FALSE(passes(cents_limit));
        } else {
            EXPECT_TRUE(passes(threshold));
            EXPECT_FALSE(passes(threshold - 1));
        }
    }
}

TEST(StakeLadder, LossThresholdIsTheLeastBalanceThatPasses) {
    // Floors and units in whole cents, between cents, negative, large and
    // near the ends of the cent range.
    const double floors[] = {500, 499.995, 0, -0.005, 0.1 + 0.2, -250.125, 1e9 + 0.004, 9.99e11, -9.99e11};
    const double units[] = {0.01, 0.1, 0.3, 1, 2.5, 1e-3, 123.456};
    for (const double floor : floors) {
        for (const double unit : units) expect_thresholds_hold(unit, floor, 300);
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> floor_of(-1e6, 1e6);
    std::uniform_real_distribution<double> unit_of(0.001, 50);
    for (int i = 0; i < 200; ++i) expect_thresholds_hold(unit_of(random), floor_of(random), 40);
}

}  // namespace
