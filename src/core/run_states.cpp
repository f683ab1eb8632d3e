// The states of fresh runs, found breadth first from the fresh run's state.
#include "core/run_states.hpp"

#include "core/simulated_run.hpp"

#include <map>
#include <tuple>

namespace vantorel::core {

std::optional<RunStates> RunStates::of(StakeLadder& ladder, std::int64_t initial) {
    const std::int64_t goal = ladder.goal_threshold();
    RunStates table;
    const State start{initial, initial, 0, false};
    table.states_.assign(3, start);
    using Key = std::tuple<std::int64_t, std::int64_t, std::uint32_t, bool>;
    std::map<Key, std::uint16_t> ids{{Key{initial, initial, 0, false}, fresh}};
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
            if (to.balance > cents_limit || to.balance < -cents_limit || to.losses >= SimulatedRun::kept_rungs) {
                return std::nullopt;
            }
            const StakeLadder::Rung& stake = ladder.rung(to.losses);
            if (!stake.in_cents) return std::nullopt;
            std::uint16_t target;
            if (!(to.balance >= stake.loss_threshold && to.balance < goal)) {
                target = to.balance >= goal ? after_goal : after_loss;
            } else {
                const auto [at, added] = ids.try_emplace(Key{to.last_balance, to.balance, to.losses, to.marked},
                                                         static_cast<std::uint16_t>(table.states_.size()));
                if (added) {
                    if (table.states_.size() == max_states) return std::nullopt;
                    table.states_.push_back(to);
                    table.next_.resize(2 * table.states_.size());
                }
                target = at->second;
            }
            table.next_[2 * id + (win ? 1 : 0)] = target;
        }
    }
    // The copies of the fresh run's state lead where it leads.
    for (std::size_t copy : {after_goal, after_loss}) {
        table.next_[2 * copy] = table.next_[2 * fresh];
        table.next_[2 * copy + 1] = table.next_[2 * fresh + 1];
    }
    return table;
}

}  // namespace vantorel::core
