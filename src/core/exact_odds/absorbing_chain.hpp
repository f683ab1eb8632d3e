// An absorbing Markov chain over the exact states of a run, and its exact
// solution: the expected number of visits of every transient state from the
// start (the occupation measure), from which every absorption probability and
// every expected count follows.
//
// The chain may have cycles. Its transient states are split into strongly
// connected components (Tarjan) and solved component by component in
// topological order from the start: a single state by its exit probability, a
// small component by a dense LU factorisation with partial pivoting, a large
// one by Gaussian elimination in an order that keeps the upper factor narrow
// (the columns of the lower factor are applied to the one right-hand side as
// they are made, never stored). The narrow elimination does not pivot, and
// need not: I - Q of a chain whose every state reaches absorption is a
// nonsingular M-matrix, and so is its transpose, so every pivot of the
// elimination in any order is positive and row exchanges, which would widen
// the band, buy no stability. The dense factorisation pivots because at its
// size a row exchange costs nothing.
#pragma once

#include "core/exact_odds/solve_stop.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel::core {

// The flag of a solve that nobody stops.
inline const std::atomic<bool> never_stopped{false};

// Polls a stop flag at the first step and once every `interval` steps after it,
// in a loop whose steps are cheap.
class StopPolling {
public:
    explicit StopPolling(const std::atomic<bool>& stop) noexcept : stop_(stop) {}
    void step() {
        if (steps_++ % interval == 0) throw_if_stopped(stop_);
    }

private:
    static constexpr std::uint32_t interval = 4096;
    const std::atomic<bool>& stop_;
    std::uint32_t steps_ = 0;
};

// The chain would need more states (or elimination work) than its budget allows.
class StateBudgetExceeded : public std::runtime_error {
public:
    StateBudgetExceeded(std::uint64_t states, std::uint64_t budget, const std::string& text)
        : std::runtime_error(text), states_(states), budget_(budget) {}
    std::uint64_t states() const noexcept { return states_; }
    std::uint64_t budget() const noexcept { return budget_; }

private:
    std::uint64_t states_;
    std::uint64_t budget_;
};

// Thrown by an exploration that has met more than `budget` states.
[[noreturn]] void throw_state_budget(std::uint64_t explored, std::uint64_t budget);

// Transient states 0..size()-1 with their transitions; a transition leads to a
// transient state or to an absorbing outcome (an index into a caller's table).
class AbsorbingChain {
public:
    // Starts the transitions of the next transient state; `order_key` places
    // the state within its component for the large-component elimination
    // (ascending), and should follow the direction in which the chain's long
    // jumps go, so that the short ones stay close.
    std::uint32_t add_state(double order_key);
    void add_transition(std::uint32_t to_state, double probability);
    void add_absorption(std::uint32_t outcome, double probability);

    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(order_key_.size()); }
    std::size_t transitions() const noexcept { return target_.size(); }
    std::size_t bytes() const noexcept;

    // Expected visits of every transient state, given the expected number of
    // entries into each (usually 1 at the start state). Components of up to
    // `dense_limit` states are solved densely, larger ones by the narrow
    // elimination; the visits of each component of more than one state are
    // then scaled so that what leaves it adds up to what entered it, as the
    // exact visits do. Throws StateBudgetExceeded when a component would need
    // more than `work_budget` multiply-adds, SolveStopped soon after `stop` is set.
    static constexpr std::uint32_t default_dense_limit = 192;
    static constexpr double default_work_budget = 4e10;
    std::vector<double> occupation(const std::vector<double>& entries, double work_budget = default_work_budget,
                                   std::uint32_t dense_limit = default_dense_limit,
                                   const std::atomic<bool>& stop = never_stopped) const;

    // Absorption mass of each outcome (0..outcomes-1) for the given occupation,
    // each summed with its rounding carried (CompensatedSum).
    std::vector<double> absorbed(const std::vector<double>& visits, std::uint32_t outcomes,
                                 const std::atomic<bool>& stop = never_stopped) const;

    // The largest amount of working memory the last occupation() needed, in bytes.
    std::size_t solver_bytes() const noexcept { return solver_bytes_; }

private:
    std::vector<std::uint32_t> first_;   // per state, index of its first transition; one past the end at the back
    std::vector<std::uint32_t> target_;  // absorbing outcomes have the top bit set
    std::vector<double> probability_;
    std::vector<double> order_key_;
    mutable std::size_t solver_bytes_ = 0;
};

}  // namespace vantorel::core
