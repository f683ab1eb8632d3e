// A run whose arithmetic is native while every draw is the namespace's own
// random.randint(0, 36), called at each spin as the algorithm calls it: for
// plain-number arguments when the generator is not the stock one (a subclass
// of random.Random, a replaced function), so its state cannot be replayed.
//
// The same computation as the generic run as long as each draw gives an exact
// int and `round` is the builtin one; the only Python code between two draws
// is the draw itself, so both are checked after each draw, and a run that
// meets anything else goes on as a generic run from that draw.
#pragma once

#include "core/engine/simulated_run.hpp"
#include "pyapi/ref.hpp"
#include "strategy/simulation_native.hpp"

namespace vantorel::strategy {

// Plays one whole run; "yes", "no" or None. `ladder` is made for the
// arguments' money (SimulatedRun::ladder_for) and may serve many runs.
pyapi::Ref play_run_with_python_draws(PyObject* module, const NativeArguments& arguments, core::StakeLadder& ladder);

}  // namespace vantorel::strategy
