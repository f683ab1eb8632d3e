// The live run's profile: its ladders explored once, then cut chains solved
// for the two extremes and the chain evolved for the two counts, each a job
// of its own for a crew of threads.
#include "core/exact_odds/run_profile.hpp"

#include "core/exact_odds/compensated_sum.hpp"
#include "core/exact_odds/crew.hpp"
#include "core/exact_odds/live_run.hpp"
#include "core/rounding/cent_rounding.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorel::core {

namespace {

constexpr std::uint32_t no_state = 0xFFFFFFFFu;
constexpr double spin = 1.0 / 37.0;
// Spins a count's distribution is expected to need, in expected counts: the
// tail of an absorption time falls by e within about its mean, and 1e-15 is
// e to the -34.5.
constexpr double tail_means = 40.0;

// A count as a message shows it: whole while it fits, else in powers of ten (or "inf").
std::string figure(double count) {
    if (count >= 0.0 && count < 1e18) return std::to_string(static_cast<unsigned long long>(count));
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", count);
    return text;
}

// A budget as the error carries it: in 64 bits, the largest for one beyond them.
std::uint64_t clamped(double budget) {
    return budget >= 0.0 && budget < 1.8e19 ? static_cast<std::uint64_t>(budget) : ~std::uint64_t{0};
}

struct Win {
    std::uint32_t to;       // fresh state, or no_state for an end of the run
    std::uint32_t numbers;  // wheel numbers that pay this win
};

// Every fresh state's ladder: the balance booked at each depth, the wins there.
struct Ladders {
    std::vector<double> fresh;              // balance of each fresh state; 0 is the start
    std::vector<std::uint32_t> rung_begin;  // per fresh state, its first rung; one past the end at the back
    std::vector<double> booked_balance;     // per rung: the balance right after its stake is booked
    std::vector<std::uint32_t> win_begin;   // per rung, its first win; one past the end at the back
    std::vector<Win> wins;
    std::vector<char> ends_after;  // per fresh state: the run stops after its last rung is lost
    std::vector<double> stakes;    // booked stake by depth
    double miss = 0.0;
    std::uint32_t depths() const noexcept {
        std::uint32_t deepest = 0;
        for (std::size_t i = 0; i + 1 < rung_begin.size(); ++i) deepest = std::max(deepest, rungs(i));
        return deepest;
    }
    std::uint32_t rungs(std::size_t i) const noexcept { return rung_begin[i + 1] - rung_begin[i]; }
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(fresh.size()); }
};

// The ladders of every fresh state the run can reach, walked as live_odds walks them.
Ladders explore(const LiveRules& rules, std::uint64_t state_budget, std::uint64_t& states,
                const std::atomic<bool>& stop) {
    LiveRun run(rules);
    Ladders ladders;
    ladders.miss = static_cast<double>(run.misses()) * spin;
    std::unordered_map<double, std::uint32_t> ids;
    auto id_of = [&](double balance) {
        const auto [at, added] = ids.try_emplace(balance, static_cast<std::uint32_t>(ladders.fresh.size()));
        if (added) ladders.fresh.push_back(balance);
        return at->second;
    };
    id_of(run.initial());
    ladders.rung_begin.push_back(0);
    ladders.win_begin.push_back(0);
    StopPolling polling(stop);
    for (std::uint32_t id = 0; id < ladders.fresh.size(); ++id) {
        polling.step();
        double balance = ladders.fresh[id];
        char ends = 0;
        for (std::uint32_t losses = 0;; ++losses) {
            if (!run.goes_on(balance, losses)) {
                ends = 1;
                break;
            }
            if (++states > state_budget) throw_state_budget(states, state_budget);
            const LiveStake s = run.stake(losses);
            if (ladders.stakes.size() <= losses) ladders.stakes.push_back(s.booked);
            balance = round_to_cents(balance - s.booked);
            ladders.booked_balance.push_back(balance);
            for (std::uint32_t held = 1; held < run.pays().size(); ++held) {
                const std::uint32_t numbers = run.pays()[held];
                if (numbers == 0) continue;
                const double won = round_to_cents(balance + static_cast<double>(held) * s.payout);
                ladders.wins.push_back({run.goes_on(won, 0) ? id_of(won) : no_state, numbers});
            }
            ladders.win_begin.push_back(static_cast<std::uint32_t>(ladders.wins.size()));
            if (run.misses() == 0) break;
        }
        ladders.ends_after.push_back(ends);
        ladders.rung_begin.push_back(static_cast<std::uint32_t>(ladders.booked_balance.size()));
    }
    return ladders;
}

// The chance that no progression books its rung `cut[i]` or a deeper one
// (cut[i] at the ladder's length: no cut), with the expected stakes and
// fresh progressions of the chain so cut.
struct CutSolution {
    double clear;
    double bets;
    double fresh;
};

CutSolution solve_cut(const Ladders& ladders, const std::vector<std::uint32_t>& cut, const std::atomic<bool>& stop) {
    constexpr std::uint32_t clear = 0, broken = 1;
    std::vector<std::uint32_t> local(ladders.size(), no_state);
    std::vector<std::uint32_t> members;
    AbsorbingChain chain;
    std::vector<double> bets;
    local[0] = 0;
    members.push_back(0);
    StopPolling polling(stop);
    for (std::uint32_t at = 0; at < members.size(); ++at) {
        polling.step();
        const std::uint32_t i = members[at];
        chain.add_state(-ladders.fresh[i]);
        const std::uint32_t rungs = ladders.rungs(i);
        double reach = 1.0;
        double expected = 0.0;
        for (std::uint32_t k = 0;; ++k) {
            if (k == rungs) {
                if (ladders.ends_after[i]) chain.add_absorption(clear, reach);
                break;
            }
            if (k >= cut[i]) {
                chain.add_absorption(broken, reach);
                break;
            }
            expected += reach;
            const std::uint32_t r = ladders.rung_begin[i] + k;
            for (std::uint32_t w = ladders.win_begin[r]; w < ladders.win_begin[r + 1]; ++w) {
                const Win& win = ladders.wins[w];
                const double p = reach * static_cast<double>(win.numbers) * spin;
                if (win.to == no_state) {
                    chain.add_absorption(clear, p);
                    continue;
                }
                if (local[win.to] == no_state) {
                    local[win.to] = static_cast<std::uint32_t>(members.size());
                    members.push_back(win.to);
                }
                chain.add_transition(local[win.to], p);
            }
            if (ladders.miss == 0.0) break;
            reach *= ladders.miss;
        }
        bets.push_back(expected);
    }
    std::vector<double> entries(chain.size(), 0.0);
    entries[0] = 1.0;
    const std::vector<double> visits =
        chain.occupation(entries, AbsorbingChain::default_work_budget, AbsorbingChain::default_dense_limit, stop);
    const std::vector<double> absorbed = chain.absorbed(visits, 2, stop);
    CutSolution solution{absorbed[clear], 0.0, 0.0};
    for (std::uint32_t s = 0; s < chain.size(); ++s) {
        solution.bets += visits[s] * bets[s];
        solution.fresh += visits[s];
    }
    return solution;
}

// P(value = v) for each value, from P(value <= v) (or >=) solved value by value.
std::vector<ValueChance> from_cumulative(const std::vector<double>& values, const std::vector<double>& at_most) {
    std::vector<ValueChance> chances;
    double below = 0.0;
    for (std::size_t j = 0; j < values.size(); ++j) {
        const double p = std::max(0.0, at_most[j] - below);
        below = std::max(below, at_most[j]);
        if (p > 0.0) chances.push_back({values[j], p});
    }
    return chances;
}

// The spins (or with wait 0 the stakes) until the run ends, evolved one step at a time.
class Evolution {
public:
    Evolution(const Ladders& ladders, std::uint32_t wait, double work_budget, double tail_limit, bool blocked,
              const std::atomic<bool>& stop)
        : ladders_(ladders),
          wait_(wait),
          work_budget_(work_budget),
          tail_limit_(tail_limit),
          blocked_(blocked),
          stop_(stop) {
        // Every ladder flattened once: where each share of a progression's mass
        // goes, how many steps on, with what chance (the ends of the run at a
        // place of their own beside the fresh states).
        const std::uint32_t n = ladders.size();
        begin_.push_back(0);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t rungs = ladders.rungs(i);
            double reach = 1.0;
            std::uint32_t k = 0;
            for (; k < rungs; ++k) {
                const std::uint32_t r = ladders.rung_begin[i] + k;
                for (std::uint32_t w = ladders.win_begin[r]; w < ladders.win_begin[r + 1]; ++w) {
                    const Win& win = ladders.wins[w];
                    moves_.push_back(
                        {k + 1, win.to == no_state ? n : win.to, reach * static_cast<double>(win.numbers) * spin});
                }
                if (ladders.miss == 0.0) break;
                reach *= ladders.miss;
            }
            if (ladders.miss > 0.0 && ladders.ends_after[i]) moves_.push_back({k, n, reach});
            begin_.push_back(static_cast<std::uint32_t>(moves_.size()));
        }
    }

    CountDistribution run() {
        if (blocked_) {
            switch (wait_) {
                case 1: return run_blocked<1>();
                case 2: return run_blocked<2>();
                case 3: return run_blocked<3>();
                case 4: return run_blocked<4>();
                default: break;
            }
        }
        const std::uint32_t n = ladders_.size();
        const std::size_t ring = ladders_.depths() + 2;
        arrivals_.assign(ring, std::vector<double>(n + 1, 0.0));  // n: the run ends there
        std::vector<double> starting(n, 0.0), next_starting(n, 0.0);
        std::vector<double> waiting(static_cast<std::size_t>(n) * wait_, 0.0);
        const double miss = ladders_.miss;
        if (wait_ == 0) {
            starting[0] = 1.0;
        } else {
            // The first wait reads the table's shown results: a streak of j
            // misses is there already with chance miss ** j (1 - miss).
            double streak = 1.0;
            for (std::uint32_t j = 0; j < wait_; ++j) {
                waiting[j] = streak * (1.0 - miss);
                streak *= miss;
            }
            starting[0] = streak;
        }
        CountDistribution counts;
        const double step_work =
            static_cast<double>(moves_.size()) + static_cast<double>(n) * (static_cast<double>(wait_) + 2.0);
        double work = 0.0;
        double ended_so_far = 0.0;
        std::uint32_t exact_in = 0;
        std::vector<double*> ahead(ring);
        for (std::size_t t = 0;; ++t) {
            throw_if_stopped(stop_);
            work += step_work;
            if (work > work_budget_) {
                throw StateBudgetExceeded(
                    static_cast<std::uint64_t>(t), clamped(work_budget_),
                    "the run's " + std::string(wait_ == 0 ? "stakes" : "spins") + " are still going after " +
                        std::to_string(t) + " steps with " + std::to_string(left_) +
                        " of the chance left: beyond the work budget of " + figure(work_budget_) + " multiply-adds");
            }
            for (std::size_t d = 0; d < ring; ++d) ahead[d] = arrivals_[(t + d) % ring].data();
            double* now = ahead[0];
            // Progressions that start betting now are pushed along their ladders at once.
            for (std::uint32_t i = 0; i < n; ++i) {
                if (wait_ == 0) starting[i] += now[i];
                const double mass = starting[i];
                if (mass == 0.0) continue;
                starting[i] = 0.0;
                for (std::uint32_t m = begin_[i]; m < begin_[i + 1]; ++m) {
                    const Move& move = moves_[m];
                    ahead[move.steps][move.to] += mass * move.chance;
                }
            }
            if (wait_ > 0) {
                // One waiting spin for every fresh state that waits: a miss lengthens
                // the streak, a hit starts it again; the last miss starts the bets.
                for (std::uint32_t i = 0; i < n; ++i) {
                    double* streak = waiting.data() + static_cast<std::size_t>(i) * wait_;
                    streak[0] += now[i];
                    double all = 0.0;
                    for (std::uint32_t s = 0; s < wait_; ++s) all += streak[s];
                    if (all == 0.0) continue;
                    next_starting[i] = streak[wait_ - 1] * miss;
                    for (std::uint32_t s = wait_ - 1; s > 0; --s) streak[s] = streak[s - 1] * miss;
                    streak[0] = all * (1.0 - miss);
                }
                std::swap(starting, next_starting);
            }
            const double ended = now[n];
            std::fill(now, now + n + 1, 0.0);
            counts.probability.push_back(ended);
            ended_so_far += ended;
            // 1 minus what ended is off by rounding, some 1e-16 a step: far above
            // the tail limit it tells enough. Near it what is left is summed afresh
            // now and then, and in between less what ends, which loses nothing that
            // counts there (both are of the size of what is left).
            if (1.0 - ended_so_far > 1e-9) continue;
            double left = exact_in > 0 ? left_ - ended : exact_left(starting, waiting);
            exact_in = exact_in > 0 ? exact_in - 1 : exact_every;
            if (left < tail_limit_ && exact_in != exact_every) {
                left = exact_left(starting, waiting);
                exact_in = exact_every;
            }
            left_ = left;
            if (left < tail_limit_) {
                counts.tail = left;
                break;
            }
        }
        return counts;
    }

    // The spins with a wait of W misses, a block of spins at a time. A
    // progression starts W spins at the soonest after its fresh balance is
    // reached and books a stake one spin at the soonest after it starts, so
    // the starts of the next W + 1 spins are known from what has arrived by
    // the first of them: each move is read once for the whole block and its
    // spins are added side by side, then the waiting is played spin by spin
    // with what arrived meanwhile, as run() plays it. The chances are run()'s
    // summed in another order.
    template <std::uint32_t W>
    CountDistribution run_blocked() {
        const std::uint32_t n = ladders_.size();
        // Spins a block holds: at most W + 1, and a divisor of max_block.
        constexpr std::uint32_t block = W + 1 >= max_block ? max_block : 2;
        // Each place's arrivals by spin, a power of two of them in turn, with
        // a block's room beyond so that a block's writes are never split: what
        // lands there belongs to the first spins of the turn and is put there
        // once the block is pushed.
        std::size_t turn = max_block;
        while (turn < static_cast<std::size_t>(ladders_.depths()) + 2 + max_block) turn *= 2;
        const std::size_t row = turn + max_block;
        std::vector<double> slots((static_cast<std::size_t>(n) + 1) * row, 0.0);  // place n: the run ends there
        std::vector<double> starting(n, 0.0);
        std::vector<double> waiting(static_cast<std::size_t>(n) * W, 0.0);
        const double miss = ladders_.miss;
        {
            double streak = 1.0;
            for (std::uint32_t j = 0; j < W; ++j) {
                waiting[j] = streak * (1.0 - miss);
                streak *= miss;
            }
            starting[0] = streak;
        }
        auto left_now = [&] {
            double left = 0.0;
            for (double m : slots) left += m;
            for (double m : starting) left += m;
            for (double m : waiting) left += m;
            return left;
        };
        CountDistribution counts;
        const double step_work =
            static_cast<double>(moves_.size()) + static_cast<double>(n) * (static_cast<double>(wait_) + 2.0);
        double work = 0.0;
        double ended_so_far = 0.0;
        std::uint32_t exact_in = 0;
        double ended[max_block] = {};
        // Per fresh balance, the starts of the block's spins: the first is the
        // streak's last miss, the start d spins on the streak of W - d misses
        // now, d misses longer (the products taken as run() takes them). What
        // arrives after the block's first spin starts after the block.
        std::vector<double> block_starts(static_cast<std::size_t>(n) * max_block, 0.0);
        auto plan = [&](std::uint32_t i, std::size_t t0, double first) {
            const double* streak = waiting.data() + static_cast<std::size_t>(i) * W;
            double* starts = block_starts.data() + static_cast<std::size_t>(i) * max_block;
            starts[0] = first;
            for (std::uint32_t d = 1; d < block; ++d) {
                double start = W == d ? streak[0] + slots[i * row + (t0 & (turn - 1))] : streak[W - d];
                for (std::uint32_t m = 0; m < d; ++m) start *= miss;
                starts[d] = start;
            }
        };
        for (std::uint32_t i = 0; i < n; ++i) plan(i, 0, starting[i]);
        for (std::size_t t0 = 0;; t0 += block) {
            throw_if_stopped(stop_);
            work += step_work * block;
            if (work > work_budget_) {
                throw StateBudgetExceeded(static_cast<std::uint64_t>(t0), clamped(work_budget_),
                                          "the run's spins are still going after " + std::to_string(t0) +
                                              " steps with " + std::to_string(left_) +
                                              " of the chance left: beyond the work budget of " + figure(work_budget_) +
                                              " multiply-adds");
            }
            const std::size_t now = t0 & (turn - 1);
            for (std::uint32_t i = 0; i < n; ++i) {
                const double* starts = block_starts.data() + static_cast<std::size_t>(i) * max_block;
                if (starts[0] == 0.0 && starts[1] == 0.0 && starts[2] == 0.0 && starts[3] == 0.0) continue;
                const double s0 = starts[0], s1 = starts[1], s2 = starts[2], s3 = starts[3];
                double* const base = slots.data();
                for (std::uint32_t m = begin_[i]; m < begin_[i + 1]; ++m) {
                    const Move move = moves_[m];
                    double* at = base + move.to * row + ((t0 + move.steps) & (turn - 1));
                    const double c = move.chance;
                    const double a0 = at[0] + s0 * c, a1 = at[1] + s1 * c, a2 = at[2] + s2 * c, a3 = at[3] + s3 * c;
                    at[0] = a0;
                    at[1] = a1;
                    at[2] = a2;
                    at[3] = a3;
                }
            }
            for (std::size_t place = 0; place <= n; ++place) {
                double* spins = slots.data() + place * row;
                for (std::size_t d = 0; d < max_block; ++d) {
                    spins[d] += spins[turn + d];
                    spins[turn + d] = 0.0;
                }
            }
            // The waiting, spin by spin, with every arrival of the block. With
            // nothing waiting every product is 0 already: no test for it.
            for (std::uint32_t i = 0; i < n; ++i) {
                double* streak = waiting.data() + static_cast<std::size_t>(i) * W;
                double* arrived = slots.data() + i * row + now;
                double next = 0.0;
                for (std::uint32_t d = 0; d < block; ++d) {
                    streak[0] += arrived[d];
                    arrived[d] = 0.0;
                    double all = streak[0];
                    for (std::uint32_t s = 1; s < W; ++s) all += streak[s];
                    next = streak[W - 1] * miss;
                    for (std::uint32_t s = W - 1; s > 0; --s) streak[s] = streak[s - 1] * miss;
                    streak[0] = all * (1.0 - miss);
                }
                // What arrives at the next block's first spin is all in by now.
                starting[i] = next;
                plan(i, t0 + block, next);
            }
            double* ends = slots.data() + static_cast<std::size_t>(n) * row + now;
            for (std::uint32_t d = 0; d < block; ++d) {
                ended[d] = ends[d];
                ends[d] = 0.0;
                counts.probability.push_back(ended[d]);
                ended_so_far += ended[d];
            }
            if (1.0 - ended_so_far > 1e-9) continue;
            // What is left after each spin of the block: after its last, as
            // run() keeps it, and before that what ended since besides.
            double in_block = 0.0;
            for (std::uint32_t d = 0; d < block; ++d) in_block += ended[d];
            double left = exact_in > 0 ? left_ - in_block : left_now();
            exact_in = exact_in > 0 ? exact_in - 1 : exact_every / max_block;
            auto first_below = [&] {
                double later = 0.0;
                std::uint32_t first = block;
                for (std::uint32_t d = block; d-- > 0;) {
                    if (left + later < tail_limit_) first = d;
                    later += ended[d];
                }
                return first;
            };
            std::uint32_t stop_after = first_below();
            if (stop_after < block && exact_in != exact_every / max_block) {
                left = left_now();
                exact_in = exact_every / max_block;
                stop_after = first_below();
            }
            left_ = left;
            if (stop_after < block) {
                double later = 0.0;
                for (std::uint32_t d = stop_after + 1; d < block; ++d) later += ended[d];
                counts.probability.resize(t0 + stop_after + 1);
                counts.tail = left + later;
                break;
            }
        }
        return counts;
    }

private:
    static constexpr std::uint32_t exact_every = 256;
    static constexpr std::uint32_t max_block = 4;

    struct Move {
        std::uint32_t steps;  // on from the start of the progression's bets
        std::uint32_t to;     // fresh state, or the place of the run's ends
        double chance;
    };

    // What is left after a step, summed over every place it can be.
    double exact_left(const std::vector<double>& starting, const std::vector<double>& waiting) const {
        double left = 0.0;
        for (const auto& slot : arrivals_) {
            for (double m : slot) left += m;
        }
        for (double m : starting) left += m;
        for (double m : waiting) left += m;
        return left;
    }

    const Ladders& ladders_;
    std::uint32_t wait_;
    double work_budget_;
    double tail_limit_;
    bool blocked_;
    const std::atomic<bool>& stop_;
    std::vector<Move> moves_;
    std::vector<std::uint32_t> begin_;           // per fresh state, its first move; one past the end at the back
    std::vector<std::vector<double>> arrivals_;  // by step modulo the ring: mass arriving at each fresh state
    double left_ = 1.0;
};

// The running sums of a count's chances, compensated.
void add_at_most(CountDistribution& counts) {
    counts.at_most.resize(counts.probability.size());
    CompensatedSum sum;
    for (std::size_t c = 0; c < counts.probability.size(); ++c) {
        sum.add(counts.probability[c]);
        counts.at_most[c] = sum.value();
    }
}

// The values of the lowest balance: every balance the run can book up to the
// initial one, and that, ascending. The chance of each comes from
// P(lowest < values[j]), one cut chain for each j above 0.
std::vector<double> lowest_balance_values(const Ladders& ladders, double initial) {
    std::vector<double> values{initial};
    for (double b : ladders.booked_balance) {
        if (b <= initial) values.push_back(b);
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

double below_lowest_value(const Ladders& ladders, const std::vector<double>& values, std::size_t j,
                          const std::atomic<bool>& stop) {
    std::vector<std::uint32_t> cut(ladders.size());
    for (std::uint32_t i = 0; i < ladders.size(); ++i) {
        std::uint32_t k = 0;
        const std::uint32_t rungs = ladders.rungs(i);
        while (k < rungs && ladders.booked_balance[ladders.rung_begin[i] + k] >= values[j]) ++k;
        cut[i] = k;
    }
    return 1.0 - solve_cut(ladders, cut, stop).clear;
}

// P(lowest <= values[j]) = P(lowest < values[j + 1]), the last 1.
std::vector<ValueChance> lowest_balance(const std::vector<double>& values, const std::vector<double>& below) {
    std::vector<double> at_most(values.size(), 1.0);
    for (std::size_t j = 0; j + 1 < values.size(); ++j) at_most[j] = below[j + 1];
    return from_cumulative(values, at_most);
}

// The values of the largest stake: 0 and every stake the run can book,
// ascending. The chance of each comes from P(largest <= values[j]), one cut
// chain for each j below the last.
std::vector<double> largest_stake_values(const Ladders& ladders) {
    std::vector<double> values{0.0};
    for (std::uint32_t k = 0; k < ladders.depths(); ++k) values.push_back(ladders.stakes[k]);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

double at_most_largest_value(const Ladders& ladders, const std::vector<double>& values, std::size_t j,
                             const std::atomic<bool>& stop) {
    const std::uint32_t deepest = ladders.depths();
    std::uint32_t depth = 0;
    while (depth < deepest && ladders.stakes[depth] <= values[j]) ++depth;
    std::vector<std::uint32_t> cut(ladders.size());
    for (std::uint32_t i = 0; i < ladders.size(); ++i) cut[i] = std::min(depth, ladders.rungs(i));
    return solve_cut(ladders, cut, stop).clear;
}

// The threads a profile runs on, of those it may: a profile of little work
// stays on this thread, where starting threads would cost more than they save.
unsigned profile_threads(const ProfileLimits& limits, double work) {
    return work < limits.crew_work ? 1 : std::max(1u, limits.workers);
}

// task(t) for every t below `count`, on the crew's threads (none: on this
// one), each taken by the first thread free, lowest first. Every task writes
// only its own answer, so the answers are the same whoever does which.
template <typename Task>
void run_tasks(std::size_t count, const Crew* crew, const Task& task) {
    if (crew == nullptr) {
        for (std::size_t t = 0; t < count; ++t) task(t);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    crew->run([&](unsigned) {
        try {
            while (!failed.load(std::memory_order_relaxed)) {
                const std::size_t t = next.fetch_add(1);
                if (t >= count) break;
                task(t);
            }
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
            throw;
        }
    });
}

}  // namespace

LiveProfile live_profile(const LiveRules& rules, std::uint32_t wait, const ProfileLimits& limits,
                         const std::atomic<bool>& stop) {
    check_live_rules(rules);
    LiveProfile profile;
    LiveRun run(rules);
    const double initial = run.initial();
    if (!run.goes_on(initial, 0)) {
        profile.bets.probability = profile.bets.at_most = {1.0};
        profile.spins.probability = profile.spins.at_most = {1.0};
        profile.lowest_balance = {{initial, 1.0}};
        profile.largest_stake = {{0.0, 1.0}};
        return profile;
    }
    if (wait > 0 && run.misses() == 0) throw std::invalid_argument("waiting for misses of every number never ends");
    const Ladders ladders = explore(rules, limits.state_budget, profile.states, stop);

    // The work, estimated before any is done: one cut solve per value of the
    // two extremes, and the evolutions' steps from the expected counts.
    std::vector<std::uint32_t> whole(ladders.size());
    for (std::uint32_t i = 0; i < ladders.size(); ++i) whole[i] = ladders.rungs(i);
    const CutSolution full = solve_cut(ladders, whole, stop);
    // Spins until `wait` misses in a row, from none: the sum of miss ** -i,
    // infinite within some 26 000 terms.
    // With no number on a split nothing is ever won: the table's shown results
    // are the first wait's streak, and no fresh progression follows.
    if (ladders.miss == 1.0) wait = 0;
    double from_none = 0.0;
    for (std::uint32_t i = 0; i < wait && std::isfinite(from_none); ++i) from_none = (from_none + 1.0) / ladders.miss;
    // The first wait saves `wait` spins on average: the table's results are a streak already.
    const double expected_spins = full.bets + from_none * full.fresh - static_cast<double>(wait);
    std::size_t lowest_values = 1;
    {
        std::vector<double> values(ladders.booked_balance);
        std::sort(values.begin(), values.end());
        lowest_values += static_cast<std::size_t>(std::unique(values.begin(), values.end()) - values.begin());
    }
    const double rungs = static_cast<double>(ladders.booked_balance.size() + ladders.wins.size());
    const double n = static_cast<double>(ladders.size());
    const double ring = static_cast<double>(ladders.depths() + 2);
    const double solves = static_cast<double>(lowest_values + ladders.depths() + 1);
    profile.work = solves * rungs * 4.0 + (tail_means * full.bets + ring) * (rungs + n * 2.0) +
                   (tail_means * expected_spins + ring) * (rungs + n * (2.0 + wait));
    if (!(profile.work <= limits.work_budget)) {
        throw StateBudgetExceeded(static_cast<std::uint64_t>(ladders.size()), clamped(limits.work_budget),
                                  "the run's profile needs about " + figure(profile.work) + " multiply-adds (" +
                                      std::to_string(ladders.size()) + " fresh balances, " + figure(solves) +
                                      " cut chains, some " + figure(tail_means * expected_spins) +
                                      " spins to follow), beyond the work budget of " + figure(limits.work_budget) +
                                      "; raise the work budget or choose a larger base unit");
    }
    // The tasks, the longest first: the spins, the stakes, then one cut chain
    // for each value of the two extremes.
    const std::vector<double> lowest = lowest_balance_values(ladders, initial);
    const std::vector<double> largest = largest_stake_values(ladders);
    std::vector<double> below(lowest.size(), 0.0);
    std::vector<double> at_most(largest.size(), 1.0);
    const std::size_t cuts_from = 2, largest_from = cuts_from + lowest.size() - 1;
    const unsigned threads = profile_threads(limits, profile.work);
    const Crew crew(threads);
    run_tasks(largest_from + largest.size() - 1, threads > 1 ? &crew : nullptr, [&](std::size_t t) {
        if (t == 0) {
            if (wait > 0) {
                profile.spins =
                    Evolution(ladders, wait, limits.work_budget, limits.tail_limit, limits.blocked_waiting, stop).run();
            }
        } else if (t == 1) {
            profile.bets = Evolution(ladders, 0, limits.work_budget, limits.tail_limit, false, stop).run();
        } else if (t < largest_from) {
            const std::size_t j = t - cuts_from + 1;
            below[j] = below_lowest_value(ladders, lowest, j, stop);
        } else {
            const std::size_t j = t - largest_from;
            at_most[j] = at_most_largest_value(ladders, largest, j, stop);
        }
    });
    add_at_most(profile.bets);
    if (wait == 0) {
        profile.spins = profile.bets;
    } else {
        add_at_most(profile.spins);
    }
    profile.lowest_balance = lowest_balance(lowest, below);
    profile.largest_stake = from_cumulative(largest, at_most);
    return profile;
}

}  // namespace vantorel::core
