// The simulated run's rules, stated once: the split list it plays, the numbers
// that win, what a winning spin pays and how the stake climbs after a losing
// one. The estimate engine, its tables, the strategy module's runs on Python
// objects and the exact-odds solver all take them from here.
#pragma once

#include "core/rounding/cent_rounding.hpp"

#include <array>

namespace vantorel::core {

struct Split {
    int first;
    int second;
};

// The simulator split list, in order: it covers the numbers 1 to 26, each on
// exactly one split.
constexpr std::array<Split, 13> simulator_split_list{{{1, 2},
                                                      {3, 6},
                                                      {4, 5},
                                                      {7, 8},
                                                      {9, 12},
                                                      {10, 11},
                                                      {13, 14},
                                                      {15, 18},
                                                      {16, 17},
                                                      {19, 20},
                                                      {21, 24},
                                                      {22, 23},
                                                      {25, 26}}};

// splits_nb
constexpr int simulator_splits = static_cast<int>(simulator_split_list.size());

// The wheel's numbers: random.randint(0, wheel_top).
constexpr int wheel_top = 36;

// Whether a spin's number is among the winning numbers (every number of every
// split). Each is on one split only, so `counts` is 1 for every winning number.
constexpr bool is_winning_number(long number) noexcept { return number >= 1 && number <= 26; }

// A spin wins with this many of the wheel's wheel_top + 1 numbers.
constexpr int winning_number_count = 2 * simulator_splits;

// Every number of the wheel is equally likely: a spin wins with chance 26/37
// and loses with chance 11/37.
constexpr double winning_chance = static_cast<double>(winning_number_count) / (wheel_top + 1);
constexpr double losing_chance = static_cast<double>(wheel_top + 1 - winning_number_count) / (wheel_top + 1);

// A winning spin returns 18 times the stake on one split (its 17-to-1 win).
constexpr int payout_factor = 18;

// The base stake, round(splits_nb * base_unit, 2): the first stake, the
// amount added after every losing spin, and the stake again at a new mark.
inline double base_stake_of(double base_unit) noexcept {
    return round_to_cents(static_cast<double>(simulator_splits) * base_unit);
}

// What a spin at `stake` takes from the balance: round(bet_amount, 2).
inline double booked_of(double stake) noexcept { return round_to_cents(stake); }

// The ladder: after a losing spin, bet_amount + base stake.
inline double stake_after_loss(double stake, double base_stake) noexcept { return stake + base_stake; }

// The payout of a winning spin at `stake`: round(18 * bet_amount / splits_nb, 2),
// 18 * bet_amount first, then the true division (counts is 1).
inline double payout_of(double stake) noexcept {
    return round_to_cents(static_cast<double>(payout_factor) * stake / static_cast<double>(simulator_splits));
}

namespace detail {
constexpr bool split_list_covers_the_winning_numbers() {
    int times[wheel_top + 1] = {};
    for (const Split& split : simulator_split_list) {
        ++times[split.first];
        ++times[split.second];
    }
    int winning = 0;
    for (int number = 0; number <= wheel_top; ++number) {
        if (times[number] != (is_winning_number(number) ? 1 : 0)) return false;
        winning += times[number];
    }
    return winning == winning_number_count;
}
}  // namespace detail
static_assert(detail::split_list_covers_the_winning_numbers(),
              "the win test holds the numbers of the split list, each once");

}  // namespace vantorel::core
