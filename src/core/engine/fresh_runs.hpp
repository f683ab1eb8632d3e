// What the loops of fresh runs share. A batch plays its runs one after another
// on one stream; while they start alike and stay in whole cents, a loop plays
// them with nothing of a run kept outside registers and its table. Each loop
// lives beside the table it walks (run_states, shortfall_rows, linear_ladder)
// and reports what it played here; the batch (run_batch.hpp) keeps the count
// and goes on with a run that the loop cannot finish.
//
// The loops are written without branches on the spin: whether it wins, and
// whether a win reaches the high-water mark, are coin tosses the processor
// cannot predict. A win is an all-ones mask; so is reaching the mark.
#pragma once

#include "core/random/mersenne_stream.hpp"
#include "core/rules/simulator_rules.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel::core {

// A run that a loop hands back unfinished (paused by the spin budget, or at a
// state its table cannot hold), in cents.
struct RunUnderWay {
    std::int64_t balance;
    std::int64_t last_balance;
    std::uint32_t losses;
    bool marked;  // it has reached its mark (the interpreter then holds the mark as a float)
    std::uint64_t spins;
};

// What one call of a loop played: its spins, the runs that ended and those of
// them at the goal, and the run it handed back, if any.
struct FreshRunsPlayed {
    std::uint64_t spins = 0;
    std::uint64_t runs_ended = 0;
    std::uint64_t runs_at_goal = 0;
    std::optional<RunUnderWay> under_way;
};

namespace fresh_runs {

// The mask of every number a sifted byte can hold (below 64): one load.
struct WinMasks {
    std::int64_t of[64];
};

constexpr WinMasks make_win_masks() {
    WinMasks masks{};
    for (int number = 0; number < 64; ++number) masks.of[number] = is_winning_number(number) ? -1 : 0;
    return masks;
}

constexpr WinMasks win_masks = make_win_masks();

inline std::int64_t win_mask(std::uint8_t number) noexcept { return win_masks.of[number & 63U]; }

// For any byte: `share` for a winning number, else 0. A spin's share of a
// pair's index in a table of two spins at once, or of a pair's place, in bytes.
struct PairShares {
    std::uint8_t of[256];
};

constexpr PairShares make_pair_shares(std::size_t share) {
    PairShares shares{};
    for (int number = 0; number < 256; ++number) {
        shares.of[number] = static_cast<std::uint8_t>(is_winning_number(number) ? share : 0);
    }
    return shares;
}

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

// The sifted numbers of the stream as a loop that reads them one at a time
// walks them: from `mark` (what the stream has been told of) to `stop` (the
// end of the block's numbers or of the budget, whichever is first).
struct Walk {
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

}  // namespace fresh_runs

}  // namespace vantorel::core
