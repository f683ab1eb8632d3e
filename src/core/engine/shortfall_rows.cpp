// The rows of fresh runs, made as runs reach them, and the walk through them.
#include "core/engine/shortfall_rows.hpp"

#include "core/cpu/always_inline.hpp"
#include "core/engine/stake_ladder.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>

namespace vantorel::core {

namespace {

constexpr std::int64_t most_in_16_bits = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t balance_limit = std::int64_t{1} << 40;
// A winning spin's share of a pair's place in a row, in bytes.
constexpr fresh_runs::PairShares first_offsets = fresh_runs::make_pair_shares(sizeof(ShortfallRows::Pair));
constexpr fresh_runs::PairShares second_offsets = fresh_runs::make_pair_shares(2 * sizeof(ShortfallRows::Pair));
// Where a spin's addend sits in a rung away from the rows: the second for a win.
constexpr fresh_runs::PairShares win_addend_offsets = fresh_runs::make_pair_shares(sizeof(std::int64_t));
// floor(a / b) for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

// Some 600 KiB at the cap, which the allocator would otherwise map afresh for
// each batch and the system fault in page by page; kept between estimates (a
// search over base units plays one batch after another). Taken and given
// back whole, with an atomic exchange, so that batches on several threads
// never share one.
struct ShortfallRows::Spare {
    std::vector<Row> rows;
    std::vector<Facts> facts;
    std::vector<std::uint64_t> slots;
};

std::atomic<ShortfallRows::Spare*> ShortfallRows::spare_{nullptr};

ShortfallRows::~ShortfallRows() {
    if (rows_.capacity() == 0) return;  // moved from, or nothing to keep
    auto* const kept = new (std::nothrow) Spare{std::move(rows_), std::move(facts_), std::move(slots_)};
    delete spare_.exchange(kept, std::memory_order_acq_rel);
}

ShortfallRows::ShortfallRows(StakeLadder& ladder, std::int64_t goal, std::int64_t unit, std::int64_t initial,
                             std::size_t most_rows)
    : ladder_(&ladder), goal_(goal), unit_(unit), most_rows_(std::clamp<std::size_t>(most_rows, 1, max_rows)) {
    const std::int64_t rest_in_cents = goal - initial;
    slack_ = (unit - rest_in_cents % unit) % unit;
    start_rest_ = (rest_in_cents + slack_) / unit;
    if (Spare* const kept = spare_.exchange(nullptr, std::memory_order_acq_rel)) {
        rows_ = std::move(kept->rows);
        facts_ = std::move(kept->facts);
        slots_ = std::move(kept->slots);
        delete kept;
        rows_.clear();
        facts_.clear();
    }
    rows_.reserve(most_rows_);
    facts_.reserve(most_rows_);
    std::size_t slots = 2;
    while (slots < 2 * most_rows_) slots *= 2;
    slots_.assign(slots, 0);
}

const ShortfallRows::Rung& ShortfallRows::grow_rungs(std::uint32_t losses) {
    while (rungs_.size() <= losses) {
        const auto next = static_cast<std::uint32_t>(rungs_.size());
        Rung rung{0, 0, 0, false};
        if (next < StakeLadder::kept_rungs) {
            const StakeLadder::Rung& stake = ladder_->rung(next);
            rung.in_rows = stake.in_cents;
            if (stake.in_cents) {
                rung.booked = stake.booked_cents / unit_;
                rung.payout = stake.payout_cents / unit_;
                // 0 < rest * unit - slack <= goal - threshold - shortfall * unit
                rung.cap = floor_div(goal_ - stake.loss_threshold + slack_, unit_);
            }
        }
        rungs_.push_back(rung);
    }
    return rungs_[losses];
}

std::optional<ShortfallRows> ShortfallRows::of(StakeLadder& ladder, std::int64_t initial, std::size_t most_rows) {
    const std::int64_t goal = ladder.goal_threshold();
    const StakeLadder::Rung base = ladder.rung(0);
    // A stake that does not climb has no last rung.
    if (!base.in_cents || base.booked_cents <= 0 || base.payout_cents < 0 || initial >= goal) return std::nullopt;
    // Every balance a row stands for, and every balance a spin from it leaves
    // (no less than the loss floor), far inside the cent range.
    if (goal >= balance_limit || base.loss_threshold - base.booked_cents <= -balance_limit) return std::nullopt;
    // The unit: what every stake and payout a run can book is a whole number of.
    // The cents from each rung's threshold to the goal add up to the cells.
    std::int64_t unit = 0;
    std::uint64_t cells_in_cents = 0;
    for (std::uint32_t losses = 0; losses < StakeLadder::kept_rungs; ++losses) {
        const StakeLadder::Rung& rung = ladder.rung(losses);
        if (!rung.in_cents || rung.loss_threshold >= goal) break;  // no row holds it
        unit = std::gcd(unit, std::gcd(rung.booked_cents, rung.payout_cents));
        cells_in_cents += static_cast<std::uint64_t>(goal - rung.loss_threshold);
    }
    // Every row's cap is at most the fresh run's (thresholds climb with the stake).
    const std::int64_t cap_in_cents = goal - base.loss_threshold;
    if (unit <= 0 || cap_in_cents / unit >= most_in_16_bits) return std::nullopt;
    ShortfallRows rows(ladder, goal, unit, initial, most_rows);
    rows.cells_ = cells_in_cents / static_cast<std::uint64_t>(unit);
    if (rows.row_of(0, 0) != 0 || rows.cap(0) < rows.start_rest_) return std::nullopt;
    return rows;
}

static_assert(ShortfallRows::max_rows <= 0xffff, "a row's index fits in the low 16 bits of its slot");
static_assert(StakeLadder::kept_rungs <= (std::uint32_t{1} << 16), "a slot's key fits above its index");

std::int32_t ShortfallRows::row_of(std::int64_t shortfall, std::uint32_t losses) {
    if (losses >= StakeLadder::kept_rungs) return outside;
    const Rung& stake = rung(losses);
    if (!stake.in_rows) return outside;
    const std::int64_t cap = stake.cap - shortfall;
    if (cap <= 0) return ends;
    // The facts keep both in 16 bits; only a threshold that fell as the stake
    // climbed could take them past the fresh run's cap.
    if (shortfall > most_in_16_bits || cap > most_in_16_bits) return outside;
    // Open addressing, probing on: the slots are never more than half full.
    const std::uint64_t key = (std::uint64_t{losses} << 16 | static_cast<std::uint64_t>(shortfall)) + 1;
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 32) & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        if (slots_[at] >> 16 == key) return static_cast<std::int32_t>(slots_[at] & 0xffff);
    }
    if (full()) return outside;
    const auto id = static_cast<std::int32_t>(rows_.size());
    Row row{};
    for (Pair& pair : row.pairs) pair = {place_of(id), 0, 0};  // read spin by spin until made
    rows_.push_back(row);
    facts_.push_back({static_cast<std::uint16_t>(shortfall),
                      static_cast<std::uint16_t>(cap),
                      static_cast<std::uint16_t>(losses),
                      false,
                      {{unknown, 0, 0}, {unknown, 0, 0}}});
    slots_[at] = key << 16 | static_cast<std::uint64_t>(id);
    return id;
}

ShortfallRows::Step ShortfallRows::make_step(std::int32_t index, bool win) {
    const auto at = static_cast<std::size_t>(index);
    // Copies: making a row may move the facts and the rungs.
    const std::int64_t from_shortfall = facts_[at].shortfall;
    const std::uint32_t losses = facts_[at].losses;
    const Rung stake = rung(losses);
    Step step{outside, 0, 0};
    if (!win) {
        step.to = row_of(from_shortfall + stake.booked, losses + 1);
    } else {
        const std::int64_t shortfall = from_shortfall + stake.booked - stake.payout;
        if (shortfall <= 0) {  // the win reaches the mark: the base stake again
            if (-shortfall <= most_in_16_bits) {
                step.rise = static_cast<std::uint16_t>(-shortfall);
                step.to = row_of(0, 0);
            }
        } else {
            step.to = row_of(shortfall, losses);
        }
    }
    if (step.to >= 0) step.cap = facts_[static_cast<std::size_t>(step.to)].cap;
    facts_[at].steps[win ? 1 : 0] = step;
    return step;
}

void ShortfallRows::make_pairs_of(std::int32_t index) {
    facts_[static_cast<std::size_t>(index)].pairs_made = true;
    for (const bool first_wins : {false, true}) {
        const Step first = step(index, first_wins);
        // A run may end on it, or leave the rows: spin by spin.
        if (first.to < 0) continue;
        for (const bool second_wins : {false, true}) {
            const Step second = step(first.to, second_wins);
            if (second.to < 0) continue;
            // Both tests after each spin: 0 < rest - rise <= cap.
            const std::int64_t rise = first.rise + second.rise;
            std::int64_t highest = std::min<std::int64_t>(first.cap + first.rise, second.cap + rise);
            // A mark reached at no rise leaves no trace in the walk, and the
            // run must tell it only while its mark is still where it started
            // (the rest still the fresh run's: marks only rise, so the rest
            // never grows): the pair holds only rests below that one at its
            // spin, and the rest goes spin by spin.
            if (first.marks_at_no_rise()) highest = std::min(highest, start_rest_ - 1);
            if (second.marks_at_no_rise()) highest = std::min(highest, start_rest_ - 1 + first.rise);
            const std::int64_t span = highest - rise;
            if (span <= 0 || rise + 1 > most_in_16_bits || span > most_in_16_bits) continue;
            const unsigned wins = (first_wins ? 1U : 0U) + (second_wins ? 2U : 0U);
            rows_[static_cast<std::size_t>(index)].pairs[wins] = {
                place_of(second.to), static_cast<std::uint16_t>(rise + 1), static_cast<std::uint16_t>(span)};
        }
    }
}

const ShortfallRows::AwayRung* ShortfallRows::away_rungs() {
    constexpr std::int64_t stops = std::numeric_limits<std::int64_t>::min();
    if (away_rungs_.size() != rungs_.size() + 1) {
        if (!away_rungs_.empty()) away_rungs_.pop_back();
        for (std::size_t k = away_rungs_.size(); k < rungs_.size(); ++k) {
            const Rung& made = rungs_[k];
            away_rungs_.push_back({{made.booked, made.booked - made.payout}, made.in_rows ? made.cap : stops});
        }
        away_rungs_.push_back({{0, 0}, stops});
    }
    return away_rungs_.data();
}

// Inlined into the walk, which enters it tens of thousands of times an
// estimate when the rows are full: the run's state stays in registers.
VANTOREL_ALWAYS_INLINE void ShortfallRows::play_away(const std::uint8_t* block, std::ptrdiff_t count,
                                                     std::ptrdiff_t& at, WalkedRun& run, std::uint64_t& ended,
                                                     std::uint64_t& at_goal) {
    // A run away from the rows is below its mark (its shortfall above 0), so
    // only the loss test can end it there: 0 < rest holds until the mark.
    // The loop keeps rest + shortfall (`total`), against which both tests
    // are one comparison each: the mark is reached when it falls to the rest
    // at the mark, and the loss test fails above the rung's cap. Locals, so
    // that the loop keeps them in registers.
    static_assert(sizeof(AwayRung) == 32 && sizeof(AwayRung::added[0]) == 8,
                  "a losing spin steps one rung on, a winning one reads the second addend");
    std::ptrdiff_t i = at;
    rung(run.away_losses);  // made, as the rung the run stands on
    const AwayRung* first = away_rungs();
    const char* on = reinterpret_cast<const char*>(first + run.away_losses);
    const std::int64_t left = run.rest;
    std::int64_t total = left + run.away_shortfall;
    for (;;) {
        if (i == count) break;
        const unsigned won = win_addend_offsets.of[block[i]];  // 0 or 8
        const std::int64_t after = total + *reinterpret_cast<const std::int64_t*>(on + won);
        if (after <= left) {
            // Back at the mark, and at the fresh run's row, at the base stake.
            ++i;
            run.rest = after;
            run.marked_at_no_rise = run.marked_at_no_rise || after == left;
            run.away = false;
            if (run.rest <= 0 || run.rest > cap(0)) {
                ++ended;
                at_goal += run.rest <= 0 ? 1 : 0;
            }
            break;
        }
        // A loss steps one rung on; a win that stays below the mark keeps the
        // rung (the stake stays). `won` is 0 or 8, the byte offset of the
        // win's addend, and 8 times a rung's size in addends (4) is its size
        // in bytes: the step is a whole rung or none, without a branch.
        const char* const next = on + (sizeof(AwayRung) - won * (sizeof(AwayRung) / sizeof(AwayRung::added[0])));
        if (after > reinterpret_cast<const AwayRung*>(next)->cap) {
            const auto next_losses = static_cast<std::uint32_t>(reinterpret_cast<const AwayRung*>(next) - first);
            if (next_losses == rungs_.size()) {
                // A rung not made yet: made, and the spin played again.
                const auto losses_now = static_cast<std::uint32_t>(reinterpret_cast<const AwayRung*>(on) - first);
                rung(next_losses);
                first = away_rungs();
                on = reinterpret_cast<const char*>(first + losses_now);
                continue;
            }
            if (!rungs_[next_losses].in_rows) {
                // A stake that is not whole cents, or past the kept rungs: the
                // run is handed back before the spin.
                run.leaves = true;
                break;
            }
            // The loss test.
            ++i;
            total = after;
            on = next;
            ++ended;
            run.away = false;
            break;
        }
        ++i;
        total = after;
        on = next;
    }
    at = i;
    run.away_shortfall = total - left;
    run.away_losses = static_cast<std::uint32_t>(reinterpret_cast<const AwayRung*>(on) - first);
}

FreshRunsPlayed ShortfallRows::play(MersenneStream& stream, std::uint64_t spin_budget, std::uint64_t runs_left) {
    ShortfallRows& rows = *this;
    std::uint64_t played = 0;  // spins drawn before `block`
    std::uint64_t ended = 0;
    std::uint64_t at_goal = 0;
    // The run under way: its row, its rest to the goal, the spins drawn before
    // it began, and whether it reached its mark at no rise.
    // The row is a place in 64 bits, so that the chain adds no widening.
    std::size_t row = place_of(0);
    WalkedRun run{rows.start_rest(), false, false, false, 0, 0};
    // The walk's own names for the parts it reads on its fast path.
    std::int64_t& rest = run.rest;
    bool& marked_at_no_rise = run.marked_at_no_rise;
    bool& leaves = run.leaves;
    bool& away = run.away;
    std::uint64_t run_began = 0;
    for (;;) {
        const std::uint8_t* const block = stream.undrawn();
        const auto undrawn = static_cast<std::uint64_t>(stream.undrawn_count());
        const auto count = static_cast<std::ptrdiff_t>(std::min(undrawn, spin_budget - played));
        std::ptrdiff_t at = 0;
        for (;;) {
            if (away) {
                const auto runs_before = ended;
                play_away(block, count, at, run, ended, at_goal);
                if (ended != runs_before) {
                    run_began = played + static_cast<std::uint64_t>(at);
                    row = place_of(0);
                    rest = rows.start_rest();
                    marked_at_no_rise = false;
                }
                if (away || leaves || ended == runs_left) break;
                row = place_of(0);
            }
            // Two spins a read, while the tests of both pass: the chain from
            // one pair to the next is one load.
            const char* const bytes = rows.bytes();
            const std::ptrdiff_t last = count - 1;
            while (at < last) {
                const char* const pair_in_rows =
                    fresh_runs::kept_as_sum(bytes + first_offsets.of[block[at]] + second_offsets.of[block[at + 1]]);
                // The same place under a second name, so that the next row's
                // place is read with the row's place in the load's own address
                // rather than after an add shared with the tests' reads.
                const char* const next_in_rows = fresh_runs::kept_as_sum(pair_in_rows);
                const auto* pair = reinterpret_cast<const Pair*>(pair_in_rows + row);
                const std::uint64_t t = static_cast<std::uint64_t>(rest) - pair->rise_plus_one;
                if (t >= pair->span) break;
                rest = static_cast<std::int64_t>(t + 1);
                row = reinterpret_cast<const Pair*>(next_in_rows + row)->next;
                at += 2;
            }
            if (at == count) break;
            const std::int32_t from = index_at(row);
            const unsigned spins = at + 1 < count ? 2U : 1U;
            // A row reached for the first time: its pairs made, the walk goes on.
            if (spins == 2 && rows.make_pairs(from)) continue;
            // Spin by spin: a pair on which a run may end, or that the rows
            // cannot hold, or the block's last spin.
            for (unsigned spin = 0; spin < spins; ++spin) {
                const Step step = rows.step(index_at(row), fresh_runs::win_mask(block[at]) != 0);
                if (step.to == outside) {
                    const auto at_row = static_cast<std::size_t>(index_at(row));
                    run.away_shortfall = facts_[at_row].shortfall;
                    run.away_losses = facts_[at_row].losses;
                    away = true;
                    break;
                }
                ++at;
                rest -= step.rise;
                marked_at_no_rise = marked_at_no_rise || step.marks_at_no_rise();
                if (rest > 0 && rest <= step.cap) {
                    row = place_of(step.to);
                    continue;
                }
                // The run ends: at the goal, or on its loss test.
                ++ended;
                at_goal += rest <= 0 ? 1 : 0;
                run_began = played + static_cast<std::uint64_t>(at);
                row = place_of(0);
                rest = rows.start_rest();
                marked_at_no_rise = false;
                if (ended == runs_left) break;
            }
            if (ended == runs_left) break;
        }
        stream.take(static_cast<int>(at));
        played += static_cast<std::uint64_t>(at);
        if (leaves || ended == runs_left || played == spin_budget) break;
        while (stream.undrawn_count() == 0) stream.refill();
    }
    FreshRunsPlayed done{played, ended, at_goal, std::nullopt};
    if (leaves || played != run_began) {
        // Paused by the budget within a run, or leaving the rows.
        const std::int64_t mark = mark_of(rest);
        const bool marked = marked_at_no_rise || mark != ladder_->initial_cents();
        if (away) {
            done.under_way =
                RunUnderWay{mark - run.away_shortfall * unit_, mark, run.away_losses, marked, played - run_began};
        } else {
            const std::int32_t id = index_at(row);
            done.under_way = RunUnderWay{balance_of(id, rest), mark, losses(id), marked, played - run_began};
        }
    }
    return done;
}

}  // namespace vantorel::core
