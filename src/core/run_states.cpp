// The states of fresh runs, found breadth first from the fresh run's state.
#include "core/run_states.hpp"

#include "core/simulated_run.hpp"

#include <array>

namespace vantorel::core {

namespace {

// Builds a table of the states a run in whole cents can reach, then joins its steps in twos so
// that a walk plays two spins per read. The list of states is also the search's queue: a new state
// is appended, its place is its id, and a hash table finds it again. Ended runs lead to two ids
// below `fresh` that act as the next run's start, so a walk passes from run to run without a
// reset. Money that does not fit the limits gives no table.
bool same(const RunStates::State& a, const RunStates::State& b) noexcept {
    return a.last_balance == b.last_balance && a.balance == b.balance && a.losses == b.losses && a.marked == b.marked;
}

std::size_t slot_of(const RunStates::State& state, std::size_t mask) noexcept {
    std::uint64_t key = static_cast<std::uint64_t>(state.balance) * 0x9e3779b97f4a7c15ULL;
    // Different states can share a key: a last balance of 100 with one loss and a mark adds 103,
    // as does 103 with neither. So same() must decide, not the hash.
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
    // Only `fresh` is entered: the two copies before it are equal to it, but their ids are kept
    // for ended runs.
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
                // A win below the mark keeps the losses. With stake 1300 and payout 1800 from
                // 100000, a loss gives 98700; a win at 2600 paying 3600 gives 99700, still one
                // loss; a second gives 100700, a new mark.
                if (to.balance >= to.last_balance) {
                    to.last_balance = to.balance;
                    to.losses = 0;
                    to.marked = true;
                }
            } else {
                ++to.losses;
            }
            // Tested before the rung is asked for, so the search does not grow the ladder past the
            // kept rungs.
            if (to.balance > cents_limit || to.balance < -cents_limit || to.losses >= SimulatedRun::kept_rungs) {
                return std::nullopt;
            }
            const StakeLadder::Rung& stake = ladder.rung(to.losses);
            if (!stake.in_cents) return std::nullopt;
            std::uint16_t target;
            // The loss test uses the stake of the spin to come, after the losses have changed.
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
            // When the first spin ends a run, `first` is a copy of the start, so the second spin
            // is already the next run's first.
            const std::uint16_t second = table.next_[2U * first + (wins >> 1)];
            const bool first_ends = first < fresh;
            const bool second_ends = second < fresh;
            Pair& pair = table.pairs_[4 * id + wins];
            // Stored times four, so it serves directly as the start of the next state's four
            // pairs.
            pair.next = static_cast<std::uint16_t>(4 * second);
            pair.ended = static_cast<std::uint8_t>((first_ends ? 1 : 0) + (second_ends ? 1 : 0));
            pair.at_goal = static_cast<std::uint8_t>((first == after_goal ? 1 : 0) + (second == after_goal ? 1 : 0));
            pair.began = static_cast<std::uint8_t>(second_ends ? 2 : first_ends ? 1 : 0);
            // A mask for the walk: -1 moves the run's beginning to `began` spins into this pair, 0
            // leaves it where it was.
            pair.restarts = static_cast<std::int8_t>(pair.ended != 0 ? -1 : 0);
            pair.unused = 0;
        }
    }
    return table;
}

}  // namespace vantorel::core
