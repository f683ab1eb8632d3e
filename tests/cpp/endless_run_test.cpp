// Runs that can never end: which balances a stake cannot move, and that the
// spin loop ends such a run at once, at its start or once a win brings it
// back to the base stake there.
#include "core/engine/endless_run.hpp"

#include "core/engine/simulated_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using vantorel::core::balance_may_outgrow_stake;
using vantorel::core::RunOutcome;
using vantorel::core::SimulatedRun;
using vantorel::core::stake_cannot_move_balance;

const double big = std::ldexp(1.0, 63);  // doubles lie 1024 apart below it

TEST(EndlessRun, StakesThatRoundAwayForThirtySevenLossesInARow) {
    struct Case {
        double balance, base_stake, loss_floor;
        bool endless;
    };
    const double inf = INFINITY;
    const double nan = std::nan("");
    const Case cases[] = {
        {100, 0, 50, true},  // a zero stake moves nothing
        {100, 13, 50, false},
        {1e20, 0.13, 1e20 - 1e6, true},
        {1e12, 0.01, 0, false},    // a cent still moves 1e12
        {big, 13, big, true},      // 13 .. 481 round away; 494 and 507 too
        {big, 13.5, big, true},    // the 38th stake, 513, is the first to move it
        {big, 14, big, false},     // the 37th, 518, moves it
        {big, 512, big, false},    // a tie goes to the even 2 ** 63; 1024 moves it
        {1e20, 0.13, 1e20, true},  // the floor as high as the balance, but never crossed
        {1e20, -0.13, 1e20 - 1e6, true},
        {-1e20, 0.13, -inf, true},
        {1e20, 0.13, 1e20 + 1e6, false},  // the loss test fails at once
        {nan, 0.13, 0, false},
        {1e20, nan, 0, false},
        {1e20, 0.13, nan, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.endless, stake_cannot_move_balance(c.balance, c.base_stake, c.loss_floor))
            << c.balance << " " << c.base_stake << " " << c.loss_floor;
    }
}

TEST(EndlessRun, OrdinaryRunsAreNotLookedAt) {
    EXPECT_FALSE(balance_may_outgrow_stake(13, 50, 110));
    EXPECT_FALSE(balance_may_outgrow_stake(0.01, -1e9, 1e9));
    EXPECT_TRUE(balance_may_outgrow_stake(0, 50, 110));
    EXPECT_TRUE(balance_may_outgrow_stake(0.13, 1e20 - 1e6, 1e20 + 1e6));
    EXPECT_TRUE(balance_may_outgrow_stake(13, -INFINITY, 110));
    EXPECT_TRUE(balance_may_outgrow_stake(13, std::nan(""), 110));
}

struct ScriptedWheel {
    std::vector<int> numbers;
    std::size_t next = 0;
    int next_wheel_number() { return numbers.at(next++); }
};

TEST(EndlessRun, TheSpinLoopEndsSuchARunWithNoAndNoDraw) {
    for (const SimulatedRun::Money money :
         {SimulatedRun::Money{0.01, 1e20, 1e6, 1e6, false, false}, SimulatedRun::Money{0, 100, 10, 50, true, true},
          SimulatedRun::Money{1, big, 1e6, 50, true, false}}) {
        auto ladder = SimulatedRun::ladder_for(money);
        SimulatedRun run(money, ladder);
        ScriptedWheel wheel{{}};
        EXPECT_EQ(0U, run.play(wheel, 1000));
        EXPECT_TRUE(run.ended());
        EXPECT_EQ(RunOutcome::broke_loss_limit, run.outcome());
    }
}

TEST(EndlessRun, ARunBackAtTheBaseStakeWhereItCannotMoveEndsWithNo) {
    // A run that started where its stake moves the balance, back at the base
    // stake after a win at 1e20: it ends before its next draw.
    const SimulatedRun::Money money{0.01, 1e6, 1e30, 1e30, false, false};
    auto ladder = SimulatedRun::ladder_for(money);
    ASSERT_FALSE(ladder.starts_stuck());
    ASSERT_TRUE(ladder.stuck_at(1e20));
    vantorel::core::RunState state;
    state.balance = state.last_balance = 1e20;
    state.stake = ladder.rung(0);
    state.spins = 12;
    SimulatedRun stuck(money, ladder, state);
    ScriptedWheel no_draws{{}};
    EXPECT_EQ(0U, stuck.play(no_draws, 1000));
    EXPECT_TRUE(stuck.ended());
    EXPECT_EQ(RunOutcome::broke_loss_limit, stuck.outcome());
    // One loss later the stake is raised: the run plays on until a win brings it back.
    state.losses_since_base = 1;
    state.stake = ladder.rung(1);
    SimulatedRun raised(money, ladder, state);
    ScriptedWheel one_win{{7}};
    EXPECT_EQ(1U, raised.play(one_win, 1000));
    EXPECT_TRUE(raised.ended());
    EXPECT_EQ(RunOutcome::broke_loss_limit, raised.outcome());
}

}  // namespace
