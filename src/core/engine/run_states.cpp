// The states of fresh runs, found breadth first from the fresh run's state,
// and the walk through them.
#include "core/engine/run_states.hpp"

#include "core/engine/stake_ladder.hpp"

#include <algorithm>
#include <array>

namespace vantorel::core {

namespace {

// A spin's share of a pair's index: 1 for the first spin, 2 for the second.
constexpr fresh_runs::PairShares first_wins = fresh_runs::make_pair_shares(1);
constexpr fresh_runs::PairShares second_wins = fresh_runs::make_pair_shares(2);

bool same(const RunStates::State& a, const RunStates::State& b) noexcept {
    return a.last_balance == b.last_balance && a.balance == b.balance && a.losses == b.losses && a.marked == b.marked;
}

std::size_t slot_of(const RunStates::State& state, std::size_t mask) noexcept {
    std::uint64_t key = static_cast<std::uint64_t>(state.balance) * 0x9e3779b97f4a7c15ULL;
    key ^= static_cast<std::uint64_t>(state.last_balance) + (static_cast<std::uint64_t>(state.losses) << 1) +
           (state.marked ? 1U : 0U);
    key = (key ^ (key >> 29)) * 0xbf58476d1ce4e5b9ULL;
    return static_cast<std::size_t>(key >> 32) & mask;
}

}  // namespace

std::optional<RunStates> RunStates::of(StakeLadder& ladder, std::int64_t initial) {
    const std::int64_t goal = ladder.goal_threshold();
    RunStates table;
    const State start{initial, initial, 0, false};
    table.states_.reserve(max_states);
    table.next_.reserve(2 * max_states);
    table.states_.assign(3, start);
    // Open addressing from a state to its id, at most a quarter full; the
    // search gives up early for money with many states, so it must be cheap.
    constexpr std::uint16_t empty = 0xffff;
    std::array<std::uint16_t, 4 * max_states> ids;
    ids.fill(empty);
    const std::size_t mask = ids.size() - 1;
    ids[slot_of(start, mask)] = fresh;
    table.next_.assign(6, 0);
    for (std::size_t id = fresh; id < table.states_.size(); ++id) {
        const State from = table.states_[id];
        const StakeLadder::Rung rung = ladder.rung(from.losses);  // a copy: the ladder may grow
        for (const bool win : {false, true}) {
            State to = from;
            to.balance -= rung.booked_cents;
            if (win) {
                to.balance += rung.payout_cents;
                if (to.balance >= to.last_balance) {
                    to.last_balance = to.balance;
                    to.losses = 0;
                    to.marked = true;
                }
            } else {
                ++to.losses;
            }
            if (to.balance > cents_limit || to.balance < -cents_limit || to.losses >= StakeLadder::kept_rungs) {
                return std::nullopt;
            }
            const StakeLadder::Rung& stake = ladder.rung(to.losses);
            if (!stake.in_cents) return std::nullopt;
            std::uint16_t target;
            if (!(to.balance >= stake.loss_threshold && to.balance < goal)) {
                target = to.balance >= goal ? after_goal : after_loss;
            } else {
                std::size_t slot = slot_of(to, mask);
                while (ids[slot] != empty && !same(table.states_[ids[slot]], to)) slot = (slot + 1) & mask;
                if (ids[slot] == empty) {
                    if (table.states_.size() == max_states) return std::nullopt;
                    ids[slot] = static_cast<std::uint16_t>(table.states_.size());
                    table.states_.push_back(to);
                    table.next_.resize(2 * table.states_.size());
                }
                target = ids[slot];
            }
            table.next_[2 * id + (win ? 1 : 0)] = target;
        }
    }
    // The copies of the fresh run's state lead where it leads.
    for (std::size_t copy : {after_goal, after_loss}) {
        table.next_[2 * copy] = table.next_[2 * fresh];
        table.next_[2 * copy + 1] = table.next_[2 * fresh + 1];
    }
    table.pairs_.resize(4 * table.states_.size());
    for (std::size_t id = 0; id < table.states_.size(); ++id) {
        for (unsigned wins = 0; wins < 4; ++wins) {
            const std::uint16_t first = table.next_[2 * id + (wins & 1U)];
            const std::uint16_t second = table.next_[2U * first + (wins >> 1)];
            const bool first_ends = first < fresh;
            const bool second_ends = second < fresh;
            Pair& pair = table.pairs_[4 * id + wins];
            pair.next = static_cast<std::uint16_t>(4 * second);
            pair.ended = static_cast<std::uint8_t>((first_ends ? 1 : 0) + (second_ends ? 1 : 0));
            pair.at_goal = static_cast<std::uint8_t>((first == after_goal ? 1 : 0) + (second == after_goal ? 1 : 0));
            pair.began = static_cast<std::uint8_t>(second_ends ? 2 : first_ends ? 1 : 0);
            pair.restarts = static_cast<std::int8_t>(pair.ended != 0 ? -1 : 0);
            pair.unused = 0;
        }
    }
    return table;
}

FreshRunsPlayed RunStates::play(MersenneStream& stream, std::uint64_t spin_budget, std::uint64_t runs_left) const {
    const std::uint16_t* next = next_.data();
    const Pair* pairs = pairs_.data();
    std::uint64_t played = 0;  // spins drawn before `block`
    std::uint64_t ended = 0;
    std::uint64_t at_goal = 0;
    // The run under way: its state, where it began in this block, and its
    // spins before the block.
    std::uint32_t state = fresh;
    std::uint64_t spins_before_block = 0;
    for (;;) {
        const std::uint8_t* const block = stream.undrawn();
        const auto undrawn = static_cast<std::uint64_t>(stream.undrawn_count());
        const std::uint8_t* const stop = block + static_cast<std::ptrdiff_t>(std::min(undrawn, spin_budget - played));
        const std::ptrdiff_t count = stop - block;
        std::ptrdiff_t at = 0;
        std::ptrdiff_t began = 0;
        const std::uint64_t ended_before_block = ended;
        // Two spins a read, while the last run does not end on them. As in
        // the rows' walk, the pair's place in its state's four is added to the
        // table's start off the chain, and the next state is read with the
        // state in the load's own address: the chain is a single load.
        std::size_t quad = 4 * state;
        while (count - at >= 2) {
            const Pair* const pairs_in_four =
                fresh_runs::kept_as_sum(pairs + first_wins.of[block[at]] + second_wins.of[block[at + 1]]);
            const Pair* const next_in_four = fresh_runs::kept_as_sum(pairs_in_four);
            const Pair& pair = pairs_in_four[quad];
            if (ended + pair.ended >= runs_left) break;
            quad = next_in_four[quad].next;
            ended += pair.ended;
            at_goal += pair.at_goal;
            began += (at + pair.began - began) & pair.restarts;
            at += 2;
        }
        state = static_cast<std::uint32_t>(quad / 4);
        while (at != count) {
            state = next[2 * state + static_cast<std::uint32_t>(fresh_runs::win_mask(block[at++]) & 1)];
            // Counted with arithmetic rather than tests: where a run ends is a
            // coin toss the processor cannot predict. The two copies of the
            // fresh run's state are 0 (after the goal) and 1 (after a loss),
            // below `fresh`, and every state is below max_states, far below
            // 2^31. So the unsigned state - fresh wraps around, setting its top
            // bit, exactly for the copies: its top bit is 1 when the run has
            // ended, else 0; state - 1 wraps for the goal's copy alone. The
            // negated 0 or 1 is a mask of no bits or all, which moves `began`
            // to here only when a run has ended.
            static_assert(RunStates::max_states < (std::size_t{1} << 31), "the top bit tells the wrapped states");
            const std::uint32_t run_ended = (state - fresh) >> 31;
            ended += run_ended;
            at_goal += (state - 1U) >> 31;
            began += (at - began) & -static_cast<std::ptrdiff_t>(run_ended);
            if (ended == runs_left) break;
        }
        stream.take(static_cast<int>(at));
        played += static_cast<std::uint64_t>(at);
        spins_before_block = ended != ended_before_block ? static_cast<std::uint64_t>(at - began)
                                                         : spins_before_block + static_cast<std::uint64_t>(at);
        if (ended == runs_left || played == spin_budget) break;
        while (stream.undrawn_count() == 0) stream.refill();
    }
    FreshRunsPlayed done{played, ended, at_goal, std::nullopt};
    if (state > fresh) {
        // Paused by the budget within a run.
        const State& s = states_[state];
        done.under_way = RunUnderWay{s.balance, s.last_balance, s.losses, s.marked, spins_before_block};
    }
    return done;
}

}  // namespace vantorel::core
