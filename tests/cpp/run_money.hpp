// The money of a simulated run as the module hands it to the core: the
// arguments rounded as the run rounds them, every one a float. Shared by the
// tests of the engine's loops.
#pragma once

#include "core/engine/simulated_run.hpp"
#include "core/rounding/cent_rounding.hpp"

namespace vantorel::testing {

inline core::SimulatedRun::Money money_of(double base_unit, double initial_balance, double goal, double max_loss) {
    return {base_unit,
            core::round_to_cents(initial_balance),
            core::round_to_cents(goal),
            core::round_to_cents(max_loss),
            false,
            false};
}

}  // namespace vantorel::testing
