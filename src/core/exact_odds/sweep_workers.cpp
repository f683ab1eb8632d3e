// The worker pool of the sweep: marks taken lowest first by the workers and
// committed lowest first, so that the sums are the same for any number of them.
#include "core/exact_odds/sweep_workers.hpp"

#include "core/exact_odds/carried_error.hpp"
#include "core/exact_odds/sweep_mark.hpp"
#include "core/exact_odds/wait_slice.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vantorel::core::sweep {

std::size_t working_bytes(const Chain& chain, unsigned workers) {
    const std::size_t pending = 2 * static_cast<std::size_t>(workers) + 1;  // marks solved or in hand at once
    const std::size_t per_worker =
        2 * chain.widest_level * sizeof(double) + chain.exit_rows() * chain.exit_residues * sizeof(double);
    return chain.rungs.capacity() * sizeof(Rung) + workers * per_worker +
           pending * chain.exit_cells() * sizeof(double) +
           chain.marks * (sizeof(long double) + 1 + sizeof(std::size_t)) + chain.final_cells() * sizeof(long double);
}

namespace {

// The marks in flight: taken lowest first by the workers, committed lowest
// first, each once every mark below it is committed (only those lead to it).
class Sweep {
public:
    Sweep(const Chain& chain, const SweepKernels& kernels, const PlanningRules& rules, const SweepOptions& options,
          unsigned workers, const std::atomic<bool>& stop)
        : chain_(chain),
          kernels_(kernels),
          rules_(rules),
          options_(options),
          stop_(stop),
          pending_limit_(2 * static_cast<std::size_t>(workers) + 1),
          known_(chain.marks, 0),
          entered_(chain.marks, 0.0L),
          finals_(chain.final_cells(), 0.0L) {
        known_[0] = 1;
        entered_[0] = 1.0L;
        untaken_.push(0);
        if (workers <= 1) {
            MarkSweep sweep(chain_, kernels_, rules_, options_, stop_, abandoned_);
            work(sweep);
        } else {
            std::vector<std::thread> threads;
            threads.reserve(workers);
            try {
                for (unsigned w = 0; w < workers; ++w) {
                    threads.emplace_back([this] {
                        try {
                            MarkSweep sweep(chain_, kernels_, rules_, options_, stop_, abandoned_);
                            work(sweep);
                        } catch (...) {
                            std::lock_guard<std::mutex> lock(mutex_);
                            fail();
                        }
                    });
                }
            } catch (...) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    fail();
                }
                for (auto& t : threads) t.join();
                throw;
            }
            for (auto& t : threads) t.join();
        }
        if (error_) error_.rethrow();
    }

    SweepTotals totals() && { return {std::move(finals_), expected_bets_, states_, largest_mark_states_}; }

private:
    void work(MarkSweep& sweep) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!error_ && frontier_ < chain_.marks) {
            if (untaken_.empty() || (outstanding_ >= pending_limit_ && untaken_.top() != frontier_)) {
                wait_slice(wake_, lock, std::chrono::milliseconds(100));
                continue;
            }
            const std::size_t index = untaken_.top();
            untaken_.pop();
            ++outstanding_;
            lock.unlock();
            MarkResult result;
            try {
                result = sweep.solve(index);
            } catch (const Abandoned&) {
                lock.lock();
                return;
            } catch (...) {
                lock.lock();
                fail();
                return;
            }
            lock.lock();
            done_.emplace(index, std::move(result));
            if (!committing_) {
                committing_ = true;
                try {
                    commit_ready(lock);
                } catch (...) {
                    fail();
                    return;
                }
                committing_ = false;
            }
        }
    }

    // Keeps the exception being handled, unless an earlier one is kept; call in a catch block.
    void fail() noexcept {
        if (!error_) error_.capture();
        abandoned_.store(true, std::memory_order_relaxed);
        wake_.notify_all();
    }

    // Commits the solved marks from the frontier up, one thread at a time
    // (committing_), the arithmetic without the lock: only the committing
    // thread reads or writes the marks' and the finals' tables.
    void commit_ready(std::unique_lock<std::mutex>& lock) {
        std::vector<std::size_t> reached;
        for (auto at = done_.find(frontier_); at != done_.end(); at = done_.find(frontier_)) {
            const MarkResult result = std::move(at->second);
            done_.erase(at);
            lock.unlock();
            reached.clear();
            try {
                commit(result, reached);
            } catch (...) {
                lock.lock();
                throw;
            }
            lock.lock();
            for (std::size_t index : reached) untaken_.push(index);
            --outstanding_;
            std::size_t next = frontier_ + 1;
            while (next < chain_.marks && !known_[next]) ++next;
            frontier_ = next;
            wake_.notify_all();
        }
    }

    // Adds a mark's exits, times its passes, to the finals and to the marks it
    // leads to; `reached` gets the marks reached for the first time.
    void commit(const MarkResult& result, std::vector<std::size_t>& reached) {
        const Cents mark = chain_.mark(result.mark_index);
        states_ += result.states;
        if (result.beyond_budget || states_ > options_.state_budget) throw_state_budget(states_, options_.state_budget);
        if (!(result.out > 0.0L)) throw std::logic_error("a part of the chain never leads to an end of the run");
        const long double passes = entered_[result.mark_index] / result.out;
        expected_bets_ += passes * result.visits;
        largest_mark_states_ = std::max(largest_mark_states_, result.states);
        // Exit cell t leads to the balance mark - first_exit - t * lattice, final cell `final` - t.
        const auto final = static_cast<std::size_t>((mark - result.first_exit - chain_.lowest_final) / chain_.lattice);
        for (std::size_t t = 0; t < result.exits.size(); ++t) {
            const double v = result.exits[t];
            if (v == 0.0) continue;
            const Cents balance = mark - (result.first_exit + static_cast<Cents>(t) * chain_.lattice);
            if (balance < mark || balance >= chain_.goal_threshold) {  // "no" after a loss, "yes" at a new mark
                finals_[final - t] += passes * v;
            } else {
                const auto next = static_cast<std::size_t>((balance - chain_.initial_cents) / chain_.lattice);
                entered_[next] += passes * v;
                if (!known_[next]) {
                    known_[next] = 1;
                    reached.push_back(next);
                }
            }
        }
    }

    const Chain& chain_;
    const SweepKernels& kernels_;
    const PlanningRules& rules_;
    const SweepOptions& options_;
    const std::atomic<bool>& stop_;
    std::atomic<bool> abandoned_{false};
    std::size_t pending_limit_;

    std::mutex mutex_;
    std::condition_variable wake_;
    CarriedError error_;
    std::vector<std::uint8_t> known_;
    std::vector<long double> entered_;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> untaken_;
    std::map<std::size_t, MarkResult> done_;
    std::size_t outstanding_ = 0;
    std::size_t frontier_ = 0;  // the lowest mark known and not committed; chain_.marks once none is left
    bool committing_ = false;

    std::vector<long double> finals_;
    long double expected_bets_ = 0.0L;
    std::uint64_t states_ = 0;
    std::uint64_t largest_mark_states_ = 0;
};

}  // namespace

SweepTotals sweep_marks(const Chain& chain, const SweepKernels& kernels, const PlanningRules& rules,
                        const SweepOptions& options, unsigned workers, const std::atomic<bool>& stop) {
    Sweep sweep(chain, kernels, rules, options, workers, stop);
    return std::move(sweep).totals();
}

}  // namespace vantorel::core::sweep
