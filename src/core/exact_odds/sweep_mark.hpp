// One mark's part of the chain, swept level after level on one thread: what
// one pass through it leads to. Internal to the planning sweep.
#pragma once

#include "core/exact_odds/solve_stop.hpp"
#include "core/exact_odds/sweep_chain.hpp"
#include "core/exact_odds/sweep_kernels.hpp"
#include "core/exact_odds/sweep_options.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel::core::sweep {

// What one pass through a mark's part of the chain leads to, per pass: the
// exit masses at d = first_exit + t * lattice (d > 0: the run ends with "no"
// at mark - d; d < 0: a new mark at mark - d, or "yes" there at the goal),
// the return to the entry, the expected spins and the states met.
struct MarkResult {
    std::size_t mark_index = 0;
    Cents first_exit = 0;
    std::vector<double> exits;
    double renewal = 0.0;
    long double out = 0.0L;  // the sum of the exits: the chance per pass of leaving the mark for good
    long double visits = 0.0L;
    std::uint64_t states = 0;
    bool beyond_budget = false;  // left unfinished: the states alone are above the state budget
};

// Left by a worker when another one has failed: the failure is already recorded.
struct Abandoned {};

// One thread's sweep of a mark: the levels in two arrays, the exits in a table
// over every d an exit can have.
class MarkSweep {
public:
    MarkSweep(const Chain& chain, const SweepKernels& kernels, const PlanningRules& rules, const SweepOptions& options,
              const std::atomic<bool>& stop, const std::atomic<bool>& abandoned)
        : chain_(chain),
          kernels_(kernels),
          stop_(stop),
          abandoned_(abandoned),
          state_budget_(options.state_budget),
          below_(chain.widest_level),
          level_(chain.widest_level),
          exits_(chain.exit_rows() * chain.exit_residues, 0.0) {
        if (options.check_steps) check_ = options.check_steps(rules);
    }

    MarkResult solve(std::size_t mark_index);

private:
    void poll() const {
        throw_if_stopped(stop_);
        if (abandoned_.load(std::memory_order_relaxed)) throw Abandoned{};
    }
    std::size_t exit_index(Cents d) const noexcept {
        return static_cast<std::size_t>((d - chain_.lowest_exit) / chain_.lattice);
    }
    // The exits are held residue by residue (exit cell t at row t / residues
    // of the part for t % residues), so that a level's exits, `residues` exit
    // cells apart, lie side by side.
    std::size_t exit_place(std::size_t t) const noexcept {
        return (t % chain_.exit_residues) * chain_.exit_rows() + t / chain_.exit_residues;
    }
    void touch(std::size_t low, std::size_t high) noexcept {
        touched_low_ = std::min(touched_low_, low);
        touched_high_ = std::max(touched_high_, high);
    }
    void add_exit(Cents d, double mass) {
        const std::size_t t = exit_index(d);
        exits_[exit_place(t)] += mass;
        touch(t, t);
    }
    // The losing spins of level k - 1 (cells `below`, rung k - 1) into level k.
    void spread_losses(const Level& from, const double* below, const Level& to, double* level, std::size_t k);
    // The winning spins within level k; returns the sum of its cells' visits
    // and counts the reachable ones.
    double spread_wins(const Level& at, double* level, std::size_t k, std::uint64_t& reached);

    // The check mode: the run's own double arithmetic for one spin from (d, k).
    enum class Step { cell, ends_no, renewal, new_mark, ends_yes };
    void check_spin(bool win, std::size_t k, Cents d, Step step, Cents to);
    [[noreturn]] void step_differs(bool win, std::size_t k, Cents d, const char* what) const;

    const Chain& chain_;
    const SweepKernels& kernels_;
    const std::atomic<bool>& stop_;
    const std::atomic<bool>& abandoned_;
    std::uint64_t state_budget_;
    std::vector<double> below_;
    std::vector<double> level_;
    std::vector<double> exits_;
    // The losses into the level being swept, when spread_wins takes them in:
    // cell begin + j gets those of source[j] for j < fed.
    struct Feed {
        const double* source = nullptr;
        std::size_t begin = 0;
        std::size_t fed = 0;
    } feed_;
    std::size_t touched_low_ = static_cast<std::size_t>(-1);
    std::size_t touched_high_ = 0;
    double renewal_ = 0.0;
    Cents mark_ = 0;
    std::unique_ptr<RunSteps> check_;  // the check mode's statement of the run
};

}  // namespace vantorel::core::sweep
