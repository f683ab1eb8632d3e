// Fresh runs as walks through rows of (shortfall, losses), for money whose runs
// reach too many states to list them all (run_states.hpp).
//
// A run in cents between two spins is its mark, its shortfall below the mark
// and its losing spins since the base stake. What a spin does to the last two
// does not depend on the mark: a loss books one more stake; a win pays, and may
// reach the mark, which then rises by what the win went past it. Only the run's
// tests depend on the mark, so the run keeps it beside the walk, as what is left
// of the goal ("the rest"): at a row, the run goes on while 0 < rest <= the
// row's cap.
//
// The walk reads two spins at a time, and one read holds the tests of both: a
// spin costs half a table read and no unpredictable branch, since the tests
// fail only where a run ends, once in many spins. Rows are made as runs first
// reach them, so a batch makes the rows its runs visit, about in the order of
// how often they do, and no more.
//
// Every stake and payout of the ladder is a whole number of one unit (a cent or
// more), and so are shortfalls and rises; the rest counts units, so that a pair
// holds its tests in 16 bits each, a pair fills 8 bytes and two rows share a
// cache line: the rows a batch reaches most stay in the nearest cache.
#pragma once

#include "core/engine/fresh_runs.hpp"
#include "core/engine/stake_ladder.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::core {

class ShortfallRows {
public:
    struct Row;
    // Two spins from a row: the row after them, and the tests of both. With
    // `t = rest - rise_plus_one` (unsigned), both spins pass their tests iff
    // t < span, and the rest after them is t + 1. A span of 0 sends the pair to
    // the spin-by-spin path: it is not made yet, or a run may end on it. A pair
    // that reaches the mark at no rise holds only the rests of runs whose mark
    // has risen before (the walk could not tell afterwards that the run set a
    // mark, which matters only while the mark is where the run started).
    // The next row is its place in bytes from the first row: the walk's chain
    // from one pair to the next is a load whose address adds that place to
    // the pair's place in a row, and a pair is half the size it would be with
    // a pointer.
    struct Pair {
        std::uint32_t next;
        std::uint16_t rise_plus_one;  // what the two spins raise the mark by, in units, plus one
        std::uint16_t span;
    };
    // The pairs by how the spins fall: + 1 if the first wins, + 2 if the second does.
    struct alignas(32) Row {
        Pair pairs[4];
    };

    // Where a spin leads when it is not to a row: to the run's end whatever its
    // mark (a loss test no balance below the goal passes), or to a state the
    // rows cannot hold (a rung not in cents, or past the kept rungs, or rows
    // that are full), where the walk hands the run back.
    static constexpr std::int32_t ends = -1;
    static constexpr std::int32_t outside = -2;
    struct Step {
        std::int32_t to;     // a row, ends or outside
        std::uint16_t rise;  // what the spin raises the mark by, in units
        std::uint16_t cap;   // the cap of the row it leads to; 0 when none
        // Only a win that reaches the mark leads to the fresh run's row 0.
        bool marks_at_no_rise() const noexcept { return to == 0 && rise == 0; }
    };

    // The most rows one batch makes, unless told: past that, a run that
    // reaches a row not made goes on away from the rows, spin by spin, until
    // it is back at its mark (row 0). The rows a batch reaches most are made
    // first, and a cap that keeps the rows (256 KiB), their facts (192 KiB)
    // and their slots (128 KiB) in the nearer caches beats one that holds
    // every row an estimate reaches: the walk would wait on cache misses in
    // rows it seldom reads for longer than the runs away from the rows take
    // (docs/performance.md gives the caps measured).
    static constexpr std::size_t max_rows = std::size_t{1} << 13;

    // The rows for fresh runs of this ladder that start at `initial` cents and
    // play their first spin, at most `most_rows` of them; none when the money
    // does not fit them.
    static std::optional<ShortfallRows> of(StakeLadder& ladder, std::int64_t initial, std::size_t most_rows = max_rows);

    // The rows' memory is kept for the next batch's rows (one spare at most).
    ~ShortfallRows();
    ShortfallRows(ShortfallRows&&) noexcept = default;
    ShortfallRows& operator=(ShortfallRows&&) noexcept = default;
    ShortfallRows(const ShortfallRows&) = delete;
    ShortfallRows& operator=(const ShortfallRows&) = delete;

    // The rows' bytes, which the walk reads at a row's place plus a pair's.
    // Making a row may move them.
    const char* bytes() const noexcept { return reinterpret_cast<const char*>(rows_.data()); }
    static std::uint32_t place_of(std::int32_t index) noexcept {
        return static_cast<std::uint32_t>(index) * std::uint32_t{sizeof(Row)};
    }
    static std::int32_t index_at(std::size_t place) noexcept { return static_cast<std::int32_t>(place / sizeof(Row)); }

    // The fresh run's row is row 0; its rest.
    std::int64_t start_rest() const noexcept { return start_rest_; }
    // The run at row `index` goes on while 0 < rest <= cap.
    std::int64_t cap(std::int32_t index) const noexcept { return facts_[static_cast<std::size_t>(index)].cap; }

    // The balance and the mark, in cents, of a run at row `index` with `rest`.
    std::int64_t mark_of(std::int64_t rest) const noexcept { return goal_ + slack_ - rest * unit_; }
    std::int64_t balance_of(std::int32_t index, std::int64_t rest) const noexcept {
        return mark_of(rest) - facts_[static_cast<std::size_t>(index)].shortfall * unit_;
    }
    std::uint32_t losses(std::int32_t index) const noexcept { return facts_[static_cast<std::size_t>(index)].losses; }

    // One spin from row `index`; makes the row it leads to.
    Step step(std::int32_t index, bool win) {
        const Step& known = facts_[static_cast<std::size_t>(index)].steps[win ? 1 : 0];
        if (known.to != unknown) return known;
        return make_step(index, win);
    }
    // Makes the four pairs of row `index` if they are not made yet, and says
    // whether it did; until then the walk reads none of them.
    bool make_pairs(std::int32_t index) {
        if (facts_[static_cast<std::size_t>(index)].pairs_made) return false;
        make_pairs_of(index);
        return true;
    }

    bool full() const noexcept { return rows_.size() == most_rows_; }
    std::size_t rows_made() const noexcept { return rows_.size(); }
    // How many rows the money can have, about: every shortfall below the cap
    // of every rung a run can reach. A batch makes the part of them its runs reach.
    std::uint64_t cells() const noexcept { return cells_; }

    // Plays fresh runs until `runs` have ended or `spin_budget` spins were
    // played, making rows as they reach them. A run paused by the budget, or
    // reaching a stake the rows cannot hold (not whole units, or past the kept
    // rungs), is handed back.
    FreshRunsPlayed play(MersenneStream& stream, std::uint64_t spin_budget, std::uint64_t runs);

private:
    static constexpr std::int32_t unknown = -3;
    // The run under way as the walk holds it, in the parts that a run away
    // from the rows also needs: the walk's own locals, which play_away reads
    // and updates (inlined, they stay in registers).
    struct WalkedRun {
        std::int64_t rest;  // to the goal, in units
        bool marked_at_no_rise;
        bool leaves;  // it reaches a stake the rows cannot hold
        // Away from the rows: a run that reached a row not made (the rows full,
        // or a shortfall or rise past 16 bits) goes on spin by spin from its
        // shortfall and losses until it is back at its mark, which is row 0 again.
        bool away;
        std::int64_t away_shortfall;  // below the mark, in units
        std::uint32_t away_losses;
    };
    // Plays the spins of block[at, count) of a run away from the rows, at its
    // shortfall and losses, until it is back at its mark (away turns false;
    // its rest is then the fresh run's row's), ends (away false, `ended` one
    // more, `at_goal` too if it won), reaches a stake the rows cannot hold
    // (`leaves`, at the spin that would book it) or the numbers run out.
    void play_away(const std::uint8_t* block, std::ptrdiff_t count, std::ptrdiff_t& at, WalkedRun& run,
                   std::uint64_t& ended, std::uint64_t& at_goal);
    // What the walk reads only off its fast path, kept small so that the
    // facts crowd the rows out of the caches less. Every shortfall and cap is
    // below the fresh run's cap, which fits in 16 bits.
    struct Facts {
        std::uint16_t shortfall;  // in units
        std::uint16_t cap;
        std::uint16_t losses;
        bool pairs_made;
        Step steps[2];  // after a loss, after a win
    };
    // A rung as the rows use it, worked out once: its booking and payout in
    // units, and the cap of a row at no shortfall.
    struct Rung {
        std::int64_t booked;
        std::int64_t payout;
        std::int64_t cap;
        bool in_rows;  // in cents, and among the kept rungs
    };
    ShortfallRows(StakeLadder& ladder, std::int64_t goal, std::int64_t unit, std::int64_t initial,
                  std::size_t most_rows);
    const Rung& rung(std::uint32_t losses) { return losses < rungs_.size() ? rungs_[losses] : grow_rungs(losses); }
    const Rung& grow_rungs(std::uint32_t losses);
    // The rungs as a run away from the rows reads them, one step of a pointer
    // a losing spin, so that a spin is a few operations: what a spin adds to
    // the shortfall (after a loss, after a win, read at the win's offset),
    // and the loss test's cap, the lowest number where a run cannot go on (a
    // rung not in the rows); past the rungs made so far a last one stops every
    // run, to be made.
    struct alignas(32) AwayRung {
        std::int64_t added[2];  // booked; booked - payout
        std::int64_t cap;
    };
    const AwayRung* away_rungs();
    Step make_step(std::int32_t index, bool win);
    void make_pairs_of(std::int32_t index);
    // The row of (shortfall, losses) after a spin, made if need be; ends or outside.
    std::int32_t row_of(std::int64_t shortfall, std::uint32_t losses);
    StakeLadder* ladder_;
    std::int64_t goal_;   // the goal threshold, in cents
    std::int64_t unit_;   // in cents
    std::int64_t slack_;  // goal - mark = rest * unit - slack
    std::int64_t start_rest_;
    std::size_t most_rows_;
    std::vector<Row> rows_;
    std::vector<Facts> facts_;
    std::vector<Rung> rungs_;           // by losses
    std::vector<AwayRung> away_rungs_;  // one more than rungs_ once read
    // A row's index by its losses and shortfall: open addressing over twice
    // as many slots as rows, each 0 or (losses << 16 | shortfall) + 1 above
    // the index's 16 bits. A row is looked up only as a step to it is first
    // made, and the slots are small enough to leave the rows the caches.
    std::vector<std::uint64_t> slots_;
    std::uint64_t cells_ = 0;

    // The rows, facts and slots of the last batch, cleared, for the next.
    struct Spare;
    static std::atomic<Spare*> spare_;
};

}  // namespace vantorel::core
