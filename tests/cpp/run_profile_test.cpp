// The profile's spins with a wait: evolved a block of spins at a time, they
// are what the evolution one spin at a time gives, to the last spin kept;
// and the profile is the same, bit for bit, on any number of threads.
#include "core/exact_odds/run_profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace {

using vantorel::core::LiveProfile;
using vantorel::core::LiveRules;
using vantorel::core::ProfileLimits;

// Builds the rules of a live game from a list of splits and compares the profiles that
// live_profile computes for them under different limits. Each case goes from live_rules into a
// Case with its wait, and then to live_profile. One test switches blocked_waiting and allows small
// rounding differences, while the other changes the worker count and demands equal doubles. No
// state passes between cases, as the limits are built anew for each.
LiveRules live_rules(double base_unit, double balance, double goal, double max_loss,
                     const std::vector<std::pair<int, int>>& splits, double split_limit) {
    LiveRules rules{base_unit, balance, goal, max_loss, {}, static_cast<std::uint32_t>(splits.size()), split_limit};
    for (auto [n, m] : splits) {
        // Holders are counted per number, not flagged, so overlapping splits add up: {1, 2} and
        // {2, 3} give holders[2] == 2 and one each for 1 and 3. The numbers index holders directly
        // and are not checked here.
        ++rules.holders[static_cast<std::size_t>(n)];
        ++rules.holders[static_cast<std::size_t>(m)];
    }
    return rules;
}

// Thirteen splits over 26 different numbers, so no number has more than one holder; the
// overlapping cases below pass their own lists.
const std::vector<std::pair<int, int>> default_splits{{1, 4},   {2, 3},   {7, 10},  {8, 11},  {9, 12},
                                                      {13, 14}, {17, 18}, {21, 24}, {22, 23}, {25, 26},
                                                      {31, 34}, {32, 33}, {35, 36}};

struct Case {
    LiveRules rules;
    std::uint32_t wait;
};

// Both calls for a case share the same limits except blocked_waiting, so a difference between
// their results comes from that switch alone.
LiveProfile profile(const Case& c, bool blocked) {
    ProfileLimits limits{10000000, 1e11};
    limits.blocked_waiting = blocked;
    return vantorel::core::live_profile(c.rules, c.wait, limits);
}

TEST(RunProfile, SpinsByBlocksAreTheSpinsOneAtATime) {
    const std::vector<Case> cases{
        {live_rules(1, 100, 10, 50, default_splits, 200), 1},
        {live_rules(1, 100, 10, 50, default_splits, 200), 2},
        {live_rules(1, 100, 10, 50, default_splits, 200), 3},
        {live_rules(1, 100, 10, 50, default_splits, 200), 4},
        {live_rules(1, 20, 1, 10, {{1, 2}, {2, 3}}, 200), 3},
        {live_rules(1, 10, 5, 7, {{1, 2}}, 200), 3},
        {live_rules(0.5, 20, 1, 15, {{1, 2}, {2, 3}}, 2), 2},
        {live_rules(0.2, 31.17, 1.5, 9.99, {{0, 1}, {1, 2}, {5, 8}, {35, 36}}, 1), 3},
        {live_rules(5, 1000, 100, 500, default_splits, 200), 3},
        {live_rules(10, 100, 10, 50, default_splits, 200), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rules.base_unit << " " << c.rules.initial_balance << " wait " << c.wait);
        const LiveProfile blocked = profile(c, true);
        const LiveProfile single = profile(c, false);
        // Has to stop the test on a mismatch, because the loop below indexes both vectors by the
        // size of the second.
        ASSERT_EQ(blocked.spins.probability.size(), single.spins.probability.size());
        double ended = 0.0;
        for (std::size_t t = 0; t < single.spins.probability.size(); ++t) {
            // The tolerance is absolute: a chance below 1e-13 would pass even against zero, so the
            // tails are compared separately and more tightly.
            EXPECT_NEAR(blocked.spins.probability[t], single.spins.probability[t], 1e-13) << t;
            ended += single.spins.probability[t];
        }
        EXPECT_NEAR(blocked.spins.tail, single.spins.tail, 1e-16);
        EXPECT_LT(blocked.spins.tail, 1e-15);
        // The chances of ending at each spin and the tail must together account for every run.
        EXPECT_NEAR(ended + single.spins.tail, 1.0, 1e-12);
        // The running sums beside the chances, the last all but the tail.
        ASSERT_EQ(blocked.spins.at_most.size(), blocked.spins.probability.size());
        EXPECT_NEAR(blocked.spins.at_most.back() + blocked.spins.tail, 1.0, 1e-12);
        // at_most[k] includes spin k itself, hence the + 1 on the exclusive end: with 9 entries,
        // at_most[4] is compared with the sum of entries 0 to 4.
        EXPECT_NEAR(blocked.spins.at_most[blocked.spins.at_most.size() / 2],
                    std::accumulate(blocked.spins.probability.begin(),
                                    blocked.spins.probability.begin() + blocked.spins.at_most.size() / 2 + 1, 0.0),
                    1e-13);
        // The stakes are evolved one at a time either way.
        EXPECT_EQ(blocked.bets.probability, single.bets.probability);
    }
}

// Compares doubles exactly, with no tolerance. A size mismatch leaves only this helper, before any
// element is read, and the calling test goes on.
void expect_same(const std::vector<vantorel::core::ValueChance>& a, const std::vector<vantorel::core::ValueChance>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].value, b[i].value) << i;
        EXPECT_EQ(a[i].probability, b[i].probability) << i;
    }
}

TEST(RunProfile, IsTheSameOnAnyNumberOfThreads) {
    const std::vector<Case> cases{
        {live_rules(1, 100, 10, 50, default_splits, 200), 3},
        {live_rules(1, 100, 10, 50, default_splits, 200), 1},
        {live_rules(0.2, 31.17, 1.5, 9.99, {{0, 1}, {1, 2}, {5, 8}, {35, 36}}, 1), 3},
        {live_rules(5, 1000, 100, 500, default_splits, 200), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rules.base_unit << " " << c.rules.initial_balance << " wait " << c.wait);
        // Declared inside the loop because crew_work and workers are changed below; the reference
        // profile of the next case must start from the defaults again.
        ProfileLimits limits{10000000, 1e11};
        // The reference is computed before either setting is touched.
        const LiveProfile alone = vantorel::core::live_profile(c.rules, c.wait, limits);
        limits.crew_work = 0.0;  // a crew however small the chain
        for (unsigned workers : {2u, 3u, 7u}) {
            SCOPED_TRACE(workers);
            limits.workers = workers;
            const LiveProfile shared = vantorel::core::live_profile(c.rules, c.wait, limits);
            EXPECT_EQ(shared.spins.probability, alone.spins.probability);
            EXPECT_EQ(shared.spins.tail, alone.spins.tail);
            EXPECT_EQ(shared.bets.probability, alone.bets.probability);
            expect_same(shared.lowest_balance, alone.lowest_balance);
            expect_same(shared.largest_stake, alone.largest_stake);
        }
    }
}

}  // namespace
