// The spin loop of a simulated run on doubles, with the stakes of a progression
// computed once per base unit instead of once per spin.
#include "core/simulated_run.hpp"

#include "core/cent_rounding.hpp"
#include "core/endless_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel::core {

namespace {

// The cents of a double that round(x, 2) returned, when it lies in the cent range.
bool to_cents(double rounded, std::int64_t& cents) noexcept {
    if (!(std::fabs(rounded) < static_cast<double>(cents_limit) / 100.0)) return false;
    cents = std::llrint(rounded * 100.0);
    return cents_value(cents) == rounded;
}

// The least cents in [-cents_limit, cents_limit] whose balance satisfies `holds`
// (false below some balance and true from there on), or cents_limit + 1.
template <class Test>
std::int64_t first_cents_where(Test holds) {
    std::int64_t low = -cents_limit;
    std::int64_t high = cents_limit + 1;
    if (holds(cents_value(low))) return low;
    while (high - low > 1) {  // holds(low) is false; holds(high) true or high past the range
        const std::int64_t middle = low + (high - low) / 2;
        if (holds(cents_value(middle))) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

}  // namespace

StakeLadder::StakeLadder(double base_unit, double loss_floor, double goal_line, double initial_balance)
    : base_stake_(round_to_cents(static_cast<double>(simulator_splits) * base_unit)),
      loss_floor_(loss_floor),
      // Written so that a NaN goal line is never passed below.
      goal_threshold_(first_cents_where([&](double balance) { return !(balance < goal_line); })) {
    rungs_.reserve(64);
    rungs_.push_back(make_rung(base_stake_));
    starts_in_cents_ = rungs_.front().in_cents && to_cents(initial_balance, initial_cents_);
    may_stick_ = balance_may_outgrow_stake(base_stake_, loss_floor, goal_line);
    starts_stuck_ = stuck_at(initial_balance);
}

bool StakeLadder::stuck_at(double balance) const noexcept {
    return may_stick_ && stake_cannot_move_balance(balance, base_stake_, loss_floor_);
}

StakeLadder::Rung StakeLadder::make_rung(double stake) const noexcept {
    // 18 * bet_amount first, then the true division by the number of splits.
    Rung rung{
        stake, round_to_cents(stake), round_to_cents(18.0 * stake / static_cast<double>(simulator_splits)), 0, 0, 0,
        false};
    rung.in_cents = to_cents(rung.booked, rung.booked_cents) && to_cents(rung.payout, rung.payout_cents);
    if (rung.in_cents) {
        // balance - stake is monotone in the balance, so the loss test is a threshold.
        const double floor = loss_floor_;
        rung.loss_threshold = first_cents_where([&](double balance) { return balance - stake >= floor; });
    }
    return rung;
}

StakeLadder::Rung StakeLadder::next_rung(const Rung& rung) const noexcept {
    // bet_amount + round(splits_nb * base_unit, 2)
    return make_rung(rung.stake + base_stake_);
}

const StakeLadder::Rung& StakeLadder::grow_to(std::uint32_t losses) {
    while (rungs_.size() <= losses) rungs_.push_back(next_rung(rungs_.back()));
    return rungs_[losses];
}

StakeLadder SimulatedRun::ladder_for(const Money& money) {
    return StakeLadder(money.base_unit, money.initial_balance - money.max_loss, money.initial_balance + money.goal,
                       money.initial_balance);
}

SimulatedRun::SimulatedRun(const Money& money, StakeLadder& ladder)
    : ladder_(ladder),
      base_stake_(ladder.base_stake()),
      loss_floor_(money.initial_balance - money.max_loss),
      goal_line_(money.initial_balance + money.goal),
      goal_threshold_(ladder.goal_threshold()),
      int_stakes_(money.int_base_unit) {
    state_.balance = money.initial_balance;
    state_.last_balance = money.initial_balance;
    state_.stake = ladder.rung(0);
    state_.balance_is_int = money.int_initial_balance;
    state_.last_balance_is_int = money.int_initial_balance;
    state_.in_cents = ladder.starts_in_cents();
    state_.balance_cents = ladder.initial_cents();
    state_.last_balance_cents = ladder.initial_cents();
}

SimulatedRun::SimulatedRun(const Money& money, StakeLadder& ladder, const RunState& state)
    : SimulatedRun(money, ladder) {
    state_ = state;
}

void SimulatedRun::leave_cents(RunState& s) const noexcept {
    s.balance = cents_value(s.balance_cents);
    s.last_balance = cents_value(s.last_balance_cents);
}

void SimulatedRun::settle_before_first_spin() noexcept {
    if (ended_) return;
    if (!(state_.balance - state_.stake.stake >= loss_floor_ && state_.balance < goal_line_)) {
        end();
        return;
    }
    // A base stake of 0, or one that rounds away against the balance, would
    // leave the balance where it is for ever: the run ends at once, before its
    // first draw (endless_run.hpp).
    if (ladder_.starts_stuck()) {
        ended_ = true;
        outcome_ = RunOutcome::broke_loss_limit;
    }
}

std::optional<RunOutcome> SimulatedRun::outcome_without_spins(const Money& money, StakeLadder& ladder) {
    SimulatedRun run(money, ladder);
    run.settle_before_first_spin();
    if (run.ended()) return run.outcome();
    return std::nullopt;
}

void SimulatedRun::end() noexcept {
    ended_ = true;
    if (state_.balance >= goal_line_) {
        outcome_ = RunOutcome::reached_goal;
    } else if (state_.balance - state_.stake.stake < loss_floor_) {
        outcome_ = RunOutcome::broke_loss_limit;
    } else {
        outcome_ = RunOutcome::undecided;
    }
}

RunBatch::RunBatch(const SimulatedRun::Money& money, StakeLadder& ladder, std::uint64_t runs, Loops loops,
                   std::size_t most_rows)
    : money_(money), ladder_(ladder), runs_(runs) {
    // Every run of the batch starts alike: the loop conditions and the rule for
    // a stake that cannot move the balance are the same for all of them.
    const bool first_spin = !SimulatedRun::outcome_without_spins(money, ladder);
    fresh_runs_in_cents_ = first_spin && ladder.starts_in_cents();
    linear_ = linear_ladder_of(ladder, fresh_runs_in_cents_);
    if (fresh_runs_in_cents_ && loops == Loops::all) states_ = RunStates::of(ladder, ladder.initial_cents());
    if (fresh_runs_in_cents_ && !states_ && loops != Loops::plain) {
        rows_ = ShortfallRows::of(ladder, ladder.initial_cents(), most_rows);
    }
}

void RunBatch::tally(RunOutcome outcome) noexcept {
    ++runs_ended_;
    if (outcome == RunOutcome::reached_goal) ++runs_at_goal_;
}

std::uint64_t RunBatch::play(MersenneStream& stream, std::uint64_t spin_budget) {
    std::uint64_t played = 0;
    while (runs_ended_ < runs_ && played < spin_budget) {
        if (current_ || !fresh_runs_in_cents_) {
            if (!current_) current_.emplace(money_, ladder_);
            played += current_->play(stream, spin_budget - played);
            if (current_->ended()) {
                tally(current_->outcome());
                current_.reset();
            }
            continue;
        }
        played += play_fresh_runs(stream, spin_budget - played);
    }
    return played;
}

bool RunBatch::extend_fast_rungs() {
    if (fast_rungs_complete_) return false;
    // Rungs are kept a few at a time: most runs never lose more than a handful
    // of spins in a row, and each rung costs the searches of its threshold.
    constexpr std::size_t step = 16;
    if (!fast_rungs_.empty()) fast_rungs_.pop_back();  // the stop
    const std::size_t target = fast_rungs_.size() + step;
    while (fast_rungs_.size() < target) {
        const auto losses = static_cast<std::uint32_t>(fast_rungs_.size());
        if (losses >= SimulatedRun::kept_rungs) {
            fast_rungs_complete_ = true;
            break;
        }
        const StakeLadder::Rung& rung = ladder_.rung(losses);
        if (!rung.in_cents) {
            fast_rungs_complete_ = true;
            break;
        }
        fast_rungs_.push_back({rung.loss_threshold, -rung.booked_cents, rung.payout_cents, 0});
    }
    fast_rungs_.push_back({std::numeric_limits<std::int64_t>::max(), 0, 0, 0});
    return true;
}

std::optional<RunBatch::LinearLadder> RunBatch::linear_ladder_of(StakeLadder& ladder, bool fresh_runs_in_cents) {
    if (!fresh_runs_in_cents) return std::nullopt;
    const StakeLadder::Rung& first = ladder.rung(0);
    if (first.booked_cents <= 0) return std::nullopt;  // a ladder that does not climb has no last rung
    LinearLadder linear{first.booked_cents, first.payout_cents, {}};
    // Float additions make the stake drift from (k + 1) base stakes for some
    // base units, and 18/13 of a stake is whole cents only for some stakes:
    // every rung up to the last a run can reach must match exactly.
    for (std::uint32_t losses = 0; losses < SimulatedRun::kept_rungs; ++losses) {
        const StakeLadder::Rung& rung = ladder.rung(losses);
        const std::int64_t rungs = static_cast<std::int64_t>(losses) + 1;
        if (!rung.in_cents || rung.booked_cents != rungs * linear.stake || rung.payout_cents != rungs * linear.payout) {
            return std::nullopt;
        }
        linear.loss_thresholds.push_back(rung.loss_threshold);
        if (rung.loss_threshold >= ladder.goal_threshold()) return linear;
    }
    return std::nullopt;
}

// The sifted numbers of the stream as the loop of fresh runs walks them: from
// `mark` (what the stream has been told of) to `stop` (the end of the block's
// numbers or of the budget, whichever is first).
struct RunBatch::Walk {
    MersenneStream& stream;
    const std::uint64_t spin_budget;
    std::uint64_t played = 0;
    std::uint64_t spins = 0;  // of the run under way, up to `mark`
    const std::uint8_t* p;
    const std::uint8_t* mark;
    const std::uint8_t* stop;

    Walk(MersenneStream& walked, std::uint64_t budget)
        : stream(walked), spin_budget(budget), p(walked.undrawn()), mark(p), stop(p + left()) {}

    std::ptrdiff_t left() const noexcept {
        const auto undrawn = static_cast<std::uint64_t>(stream.undrawn_count());
        return static_cast<std::ptrdiff_t>(undrawn < spin_budget - played ? undrawn : spin_budget - played);
    }
    // Draws the walked numbers.
    void flush() noexcept {
        const auto walked = static_cast<int>(p - mark);
        stream.take(walked);
        played += static_cast<std::uint64_t>(walked);
        spins += static_cast<std::uint64_t>(walked);
        mark = p;
    }
    // At `stop`: draws the numbers walked up to `at` and goes on to the next
    // block (`at` and `end` are the loop's copies of p and stop); false when the
    // budget is spent.
    bool next_block(const std::uint8_t*& at, const std::uint8_t*& end) noexcept {
        p = at;
        flush();
        if (played == spin_budget) return false;
        while (stream.undrawn_count() == 0) stream.refill();
        at = p = mark = stream.undrawn();
        end = stop = p + left();
        return true;
    }
};

// Both loops below are written without branches on the spin: whether it wins,
// and whether a win reaches the high-water mark, are coin tosses the processor
// cannot predict. A win is an all-ones mask; so is reaching the mark.
namespace {

// The numbers the strategy's splits cover.
constexpr bool covered(int number) noexcept { return number >= 1 && number <= 26; }

// The mask of every number a sifted byte can hold (below 64): one load.
struct WinMasks {
    std::int64_t of[64];
};

constexpr WinMasks make_win_masks() {
    WinMasks masks{};
    for (int number = 0; number < 64; ++number) masks.of[number] = covered(number) ? -1 : 0;
    return masks;
}

constexpr WinMasks win_masks = make_win_masks();

inline std::int64_t win_mask(std::uint8_t number) noexcept { return win_masks.of[number & 63U]; }

// For any byte: `share` for a winning number, else 0. A spin's share of a
// pair's index in the state table (1 for the first spin, 2 for the second), or
// of a pair's place in a row, in bytes.
struct PairShares {
    std::uint8_t of[256];
};

constexpr PairShares make_pair_shares(std::size_t share) {
    PairShares shares{};
    for (int number = 0; number < 256; ++number) {
        shares.of[number] = static_cast<std::uint8_t>(covered(number) ? share : 0);
    }
    return shares;
}

constexpr PairShares first_wins = make_pair_shares(1);
constexpr PairShares second_wins = make_pair_shares(2);
constexpr PairShares first_offsets = make_pair_shares(sizeof(ShortfallRows::Pair));
constexpr PairShares second_offsets = make_pair_shares(2 * sizeof(ShortfallRows::Pair));

// The pointer as it is, a sum the compiler may not take apart or merge with
// another: the walks add a table's start to a pair's place in its row (or its
// state's four) before the row is known, so that the chain from one pair to
// the next is a single load. GCC and Clang would otherwise add the start last,
// on the chain.
template <typename T>
inline const T* kept_as_sum(const T* p) noexcept {
#if defined(__GNUC__)
    asm("" : "+r"(p));
#endif
    return p;
}

// All ones when a >= b, for values far from the int64 limits.
inline std::int64_t at_least_mask(std::int64_t a, std::int64_t b) noexcept { return ~((a - b) >> 63); }

}  // namespace

void RunBatch::hand_over(std::int64_t balance, std::int64_t last_balance, std::uint32_t losses, bool marked,
                         std::uint64_t spins) {
    // Only a win resets the losses or leaves them as they were: without one,
    // every spin of the run was a loss.
    const bool won = losses != spins;
    RunState state;
    state.balance_cents = balance;
    state.last_balance_cents = last_balance;
    state.losses_since_base = losses;
    state.stake =
        losses < SimulatedRun::kept_rungs ? ladder_.rung(losses) : ladder_.next_rung(ladder_.rung(losses - 1));
    state.in_cents =
        state.stake.in_cents && losses < SimulatedRun::kept_rungs && balance <= cents_limit && balance >= -cents_limit;
    state.balance_is_int = money_.int_initial_balance && !won && (money_.int_base_unit || spins == 0);
    state.last_balance_is_int = money_.int_initial_balance && !marked;
    state.spins = spins;
    state.balance = cents_value(balance);
    state.last_balance = cents_value(last_balance);
    current_.emplace(money_, ladder_, state);
}

std::uint64_t RunBatch::play_fresh_runs(MersenneStream& stream, std::uint64_t spin_budget) {
    if (states_) return play_fresh_runs_by_states(stream, spin_budget);
    if (plays_shortfall_rows()) return play_fresh_runs_by_rows(stream, spin_budget);
    if (linear_) return play_fresh_runs_linear(stream, spin_budget);
    if (fast_rungs_.empty()) extend_fast_rungs();
    const std::int64_t goal_threshold = ladder_.goal_threshold();
    const std::int64_t initial = ladder_.initial_cents();
    Walk walk(stream, spin_budget);

    while (runs_ended_ < runs_) {
        // A fresh run, known to play its first spin, in cents.
        std::int64_t balance = initial;
        std::int64_t last_balance = initial;
        std::uint64_t losses = 0;
        std::int64_t marked = 0;
        walk.spins = 0;
        const FastRung* rungs = fast_rungs_.data();
        const std::uint8_t* p = walk.p;
        const std::uint8_t* stop = walk.stop;
        bool leaves = false;
        for (;;) {
            const FastRung& rung = rungs[losses];
            // Within the kept rungs both thresholds lie in the cent range, so a
            // balance that passes both is in the range too.
            if (!(balance >= rung.loss_threshold && balance < goal_threshold)) {
                if (balance > cents_limit || balance < -cents_limit) {
                    leaves = true;
                    break;
                }
                if (losses + 1 == fast_rungs_.size()) {  // past the kept rungs
                    if (extend_fast_rungs()) {
                        rungs = fast_rungs_.data();
                        continue;
                    }
                    leaves = true;
                    break;
                }
                // No NaN gets here (the first spin was played), so the end tests
                // are the thresholds' complements.
                walk.p = p;
                walk.flush();
                tally(balance >= goal_threshold       ? RunOutcome::reached_goal
                      : balance < rung.loss_threshold ? RunOutcome::broke_loss_limit
                                                      : RunOutcome::undecided);
                break;
            }
            if (p == stop && !walk.next_block(p, stop)) {
                leaves = true;
                break;
            }
            const std::int64_t win = win_mask(*p++);
            const std::int64_t next = balance + rung.loss_step + (rung.win_change & win);
            const std::int64_t back_to_base = win & at_least_mask(next, last_balance);
            last_balance += (next - last_balance) & back_to_base;
            balance = next;
            marked |= back_to_base;
            losses = (losses + static_cast<std::uint64_t>(~win & 1)) & static_cast<std::uint64_t>(~back_to_base);
        }
        if (!leaves) {
            if (walk.played == spin_budget) return walk.played;
            continue;
        }
        walk.p = p;
        walk.flush();
        hand_over(balance, last_balance, static_cast<std::uint32_t>(losses), marked != 0, walk.spins);
        return walk.played;
    }
    return walk.played;
}

std::uint64_t RunBatch::play_fresh_runs_linear(MersenneStream& stream, std::uint64_t spin_budget) {
    const std::int64_t base_stake = linear_->stake;
    const std::int64_t base_payout = linear_->payout;
    const std::int64_t* loss_thresholds = linear_->loss_thresholds.data();
    const std::int64_t goal_threshold = ladder_.goal_threshold();
    const std::int64_t initial = ladder_.initial_cents();
    Walk walk(stream, spin_budget);

    while (runs_ended_ < runs_) {
        std::int64_t balance = initial;
        std::int64_t last_balance = initial;
        std::int64_t stake = base_stake;  // booked on the next spin: (losses + 1) base stakes
        std::int64_t payout = base_payout;
        std::uint64_t losses = 0;
        std::int64_t marked = 0;
        walk.spins = 0;
        const std::uint8_t* p = walk.p;
        const std::uint8_t* stop = walk.stop;
        bool leaves = false;
        for (;;) {
            // The threshold is read for the test only: the balance does not wait for it.
            if (!(balance >= loss_thresholds[losses] && balance < goal_threshold)) {
                // A balance out of the cent range fails the tests here but goes on
                // as doubles, which tell the true answer.
                if (balance > cents_limit || balance < -cents_limit) {
                    leaves = true;
                    break;
                }
                walk.p = p;
                walk.flush();
                tally(balance >= goal_threshold ? RunOutcome::reached_goal : RunOutcome::broke_loss_limit);
                break;
            }
            if (p == stop && !walk.next_block(p, stop)) {
                leaves = true;
                break;
            }
            const std::int64_t win = win_mask(*p++);
            const std::int64_t next = balance - stake + (payout & win);
            const std::int64_t back_to_base = win & at_least_mask(next, last_balance);
            last_balance += (next - last_balance) & back_to_base;
            balance = next;
            marked |= back_to_base;
            // One base stake more after a loss; the base stake at a new mark.
            const std::int64_t lost = ~win;
            stake = ((stake + (base_stake & lost)) & ~back_to_base) | (base_stake & back_to_base);
            payout = ((payout + (base_payout & lost)) & ~back_to_base) | (base_payout & back_to_base);
            losses = (losses + static_cast<std::uint64_t>(lost & 1)) & static_cast<std::uint64_t>(~back_to_base);
        }
        if (!leaves) {
            if (walk.played == spin_budget) return walk.played;
            continue;
        }
        walk.p = p;
        walk.flush();
        hand_over(balance, last_balance, static_cast<std::uint32_t>(losses), marked != 0, walk.spins);
        return walk.played;
    }
    return walk.played;
}

std::uint64_t RunBatch::play_fresh_runs_by_states(MersenneStream& stream, std::uint64_t spin_budget) {
    const std::uint16_t* next = states_->next();
    const RunStates::Pair* pairs = states_->pairs();
    const std::uint64_t runs_left = runs_ - runs_ended_;
    std::uint64_t played = 0;  // spins drawn before `block`
    std::uint64_t ended = 0;
    std::uint64_t at_goal = 0;
    // The run under way: its state, where it began in this block, and its
    // spins before the block.
    std::uint32_t state = RunStates::fresh;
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
            const RunStates::Pair* const pairs_in_four =
                kept_as_sum(pairs + first_wins.of[block[at]] + second_wins.of[block[at + 1]]);
            const RunStates::Pair* const next_in_four = kept_as_sum(pairs_in_four);
            const RunStates::Pair& pair = pairs_in_four[quad];
            if (ended + pair.ended >= runs_left) break;
            quad = next_in_four[quad].next;
            ended += pair.ended;
            at_goal += pair.at_goal;
            began += (at + pair.began - began) & pair.restarts;
            at += 2;
        }
        state = static_cast<std::uint32_t>(quad / 4);
        while (at != count) {
            state = next[2 * state + static_cast<std::uint32_t>(win_mask(block[at++]) & 1)];
            // Counted with arithmetic rather than tests: where a run ends is a
            // coin toss the processor cannot predict. The two copies of the
            // fresh run's state are 0 (after the goal) and 1 (after a loss).
            const std::uint32_t run_ended = (state - RunStates::fresh) >> 31;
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
    runs_ended_ += ended;
    runs_at_goal_ += at_goal;
    if (state > RunStates::fresh) {
        // Paused by the budget within a run: it goes on as a SimulatedRun.
        const RunStates::State& s = states_->state(static_cast<std::uint16_t>(state));
        hand_over(s.balance, s.last_balance, s.losses, s.marked, spins_before_block);
    }
    return played;
}

std::uint64_t RunBatch::play_fresh_runs_by_rows(MersenneStream& stream, std::uint64_t spin_budget) {
    ShortfallRows& rows = *rows_;
    const std::uint64_t runs_left = runs_ - runs_ended_;
    std::uint64_t played = 0;  // spins drawn before `block`
    std::uint64_t ended = 0;
    std::uint64_t at_goal = 0;
    // The run under way: its row, its rest to the goal, the spins drawn before
    // it began, and whether it reached its mark at no rise.
    // The row is a place in 64 bits, so that the chain adds no widening.
    std::size_t row = ShortfallRows::place_of(0);
    std::int64_t rest = rows.start_rest();
    std::uint64_t run_began = 0;
    bool marked_at_no_rise = false;
    bool leaves = false;  // it reaches a state the rows cannot hold
    for (;;) {
        const std::uint8_t* const block = stream.undrawn();
        const auto undrawn = static_cast<std::uint64_t>(stream.undrawn_count());
        const auto count = static_cast<std::ptrdiff_t>(std::min(undrawn, spin_budget - played));
        std::ptrdiff_t at = 0;
        for (;;) {
            // Two spins a read, while the tests of both pass: the chain from
            // one pair to the next is one load.
            const char* const bytes = rows.bytes();
            const std::ptrdiff_t last = count - 1;
            while (at < last) {
                const char* const pair_in_rows =
                    kept_as_sum(bytes + first_offsets.of[block[at]] + second_offsets.of[block[at + 1]]);
                // The same place under a second name, so that the next row's
                // place is read with the row's place in the load's own address
                // rather than after an add shared with the tests' reads.
                const char* const next_in_rows = kept_as_sum(pair_in_rows);
                const auto* pair = reinterpret_cast<const ShortfallRows::Pair*>(pair_in_rows + row);
                const std::uint64_t t = static_cast<std::uint64_t>(rest) - pair->rise_plus_one;
                if (t >= pair->span) break;
                rest = static_cast<std::int64_t>(t + 1);
                row = reinterpret_cast<const ShortfallRows::Pair*>(next_in_rows + row)->next;
                at += 2;
            }
            if (at == count) break;
            const std::int32_t from = ShortfallRows::index_at(row);
            const unsigned spins = at + 1 < count ? 2U : 1U;
            // A row reached for the first time: its pairs made, the walk goes on.
            if (spins == 2 && rows.make_pairs(from)) continue;
            // Spin by spin: a pair on which a run may end, or that the rows
            // cannot hold, or the block's last spin.
            for (unsigned spin = 0; spin < spins; ++spin) {
                const ShortfallRows::Step step = rows.step(ShortfallRows::index_at(row), win_mask(block[at]) != 0);
                if (step.to == ShortfallRows::outside) {
                    leaves = true;
                    break;
                }
                ++at;
                rest -= step.rise;
                marked_at_no_rise = marked_at_no_rise || step.marks_at_no_rise();
                if (rest > 0 && rest <= step.cap) {
                    row = ShortfallRows::place_of(step.to);
                    continue;
                }
                // The run ends: at the goal, or on its loss test.
                ++ended;
                at_goal += rest <= 0 ? 1 : 0;
                run_began = played + static_cast<std::uint64_t>(at);
                row = ShortfallRows::place_of(0);
                rest = rows.start_rest();
                marked_at_no_rise = false;
                if (ended == runs_left) break;
            }
            if (leaves || ended == runs_left) break;
        }
        stream.take(static_cast<int>(at));
        played += static_cast<std::uint64_t>(at);
        if (leaves || ended == runs_left || played == spin_budget) break;
        while (stream.undrawn_count() == 0) stream.refill();
    }
    runs_ended_ += ended;
    runs_at_goal_ += at_goal;
    if (leaves || played != run_began) {
        // Paused by the budget within a run, or leaving the rows: it goes on as a SimulatedRun.
        const std::int32_t id = ShortfallRows::index_at(row);
        const std::int64_t mark = rows.mark_of(rest);
        hand_over(rows.balance_of(id, rest), mark, rows.losses(id),
                  marked_at_no_rise || mark != ladder_.initial_cents(), played - run_began);
    }
    return played;
}

std::uint64_t count_runs_at_goal(const SimulatedRun::Money& money, std::uint64_t runs, MersenneStream& stream) {
    StakeLadder ladder = SimulatedRun::ladder_for(money);
    RunBatch batch(money, ladder, runs);
    while (!batch.done()) batch.play(stream, std::numeric_limits<std::uint64_t>::max());
    return batch.runs_at_goal();
}

}  // namespace vantorel::core
