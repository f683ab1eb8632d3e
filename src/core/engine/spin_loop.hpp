// The loops that can play an estimate's runs, and the one function that
// chooses among them from the facts of the run. Every loop gives the same
// estimate and leaves the generator in the same state; they differ in speed.
#pragma once

#include <cstdint>

namespace vantorel::core {

// Each loop is named after what it exploits.
enum class SpinLoop {
    python_objects,  // nothing: every value a Python object (Decimal, Fraction, huge ints, a replaced round)
    python_draws,    // plain numbers: native arithmetic, every draw Python's own randint
    one_run,         // a replayed stream: one run at a time, on whole cents while they hold, else doubles
    few_states,      // runs with few states: a walk through all of them, two spins a read (run_states.hpp)
    shortfall_rows,  // payouts in whole units: rows of (shortfall, losses), two spins a read (shortfall_rows.hpp)
    linear_ladder,   // a linear ladder: the stake kept in registers (linear_ladder.hpp)
};

// The loops one by one, for the bench and the tests that force each.
constexpr SpinLoop every_spin_loop[] = {SpinLoop::python_objects, SpinLoop::python_draws,   SpinLoop::one_run,
                                        SpinLoop::few_states,     SpinLoop::shortfall_rows, SpinLoop::linear_ladder};
const char* spin_loop_name(SpinLoop loop) noexcept;

// What decides the loop. The first two are the caller's (the module's): the
// others are found by the batch from the money and its ladder.
struct RunFacts {
    bool native_numbers = true;        // the money is exact doubles and `round` is the builtin one
    bool native_draws = true;          // the draws come from a generator whose stream is replayed
    bool fresh_runs_in_cents = false;  // every run plays its first spin, from a balance in whole cents
    bool few_states = false;           // a fresh run can reach few states (RunStates::max_states)
    bool rows_hold = false;            // the rows can hold the money and have room for new rows
    bool linear_ladder = false;        // every rung a run can reach is whole base stakes and payouts
};

// The loop for a batch of runs with these facts.
SpinLoop choose_spin_loop(const RunFacts& facts) noexcept;

// Whether `loop` can play a batch with these facts.
bool spin_loop_plays(SpinLoop loop, const RunFacts& facts) noexcept;

}  // namespace vantorel::core
