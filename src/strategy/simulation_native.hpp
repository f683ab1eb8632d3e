// The native path of simulated runs: taken only when plain C++ on doubles is
// provably the same computation as the interpreter's.
//
// That needs (1) arguments that are exact ints (bool included: 13 * True and
// round(True, 2) are the int 1's values) or floats, with ints no larger than
// 2**44 so that every int the run can produce stays an exact double and int
// arithmetic coincides with double arithmetic; (2) the builtin `round` as the
// interpreter ships it; and (3) `random.randint` in the namespace being the stock
// method of an exact `random.Random` instance, nothing of randint, randrange,
// _randbelow or getrandbits replaced on it or its classes. Then the generator's
// state is copied out once, the runs play on the copy, and the state is written
// back, also before any error or interrupt leaves.
#pragma once

#include "core/engine/run_batch.hpp"
#include "core/random/mersenne_stream.hpp"
#include "strategy/simulation_generic.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace vantorel::strategy {

// The four arguments of a run, when the native path can take them.
struct NativeArguments {
    PyObject* base_unit;  // borrowed: the objects the run was called with
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    core::SimulatedRun::Money money;
    bool int_goal;
    bool int_max_loss;
};

std::optional<NativeArguments> native_arguments(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                                                PyObject* max_loss);

// The outcome of every run with these arguments when it ends before its first
// spin, so that neither the generator nor anything else is touched (`round`
// as the namespace resolves it must be the stock one); empty when a run plays a spin.
std::optional<core::RunOutcome> outcome_without_spins(PyObject* module, const NativeArguments& arguments);

// A run at `state` as the generic run goes on with it: its values as the
// interpreter would hold them (ints where they are ints).
GenericRun generic_run_from(const NativeArguments& arguments, const core::RunState& state);

// Runs on a copy of the stock generator's state, written back by `give_back`
// (and by the destructor if an error is on its way out).
class NativeSimulation {
public:
    // Empty when the namespace's generator or the builtin round is not the stock one.
    static std::optional<NativeSimulation> take(PyObject* module, const NativeArguments& arguments);

    NativeSimulation(NativeSimulation&&) noexcept;
    NativeSimulation& operator=(NativeSimulation&&) = delete;
    ~NativeSimulation();

    // Plays one whole run; "yes", "no" or None. Every so many spins the state
    // goes back to the generator, signals are checked (an exception propagates)
    // and the conditions are checked again; if they no longer hold, the run goes
    // on as a generic run and this simulation is over (`active()` turns false).
    pyapi::Ref play_run(PyObject* module);

    // Plays up to `runs` runs for the success estimate, as long as
    // `still_own_simulator(module)` holds whenever Python code may have run (after
    // a signal check); counts the runs ended and those at the goal. A run under
    // way when that stops holding is played to its end.
    struct Tally {
        std::uint64_t runs = 0;
        std::uint64_t at_goal = 0;
    };
    Tally play_runs(PyObject* module, std::uint64_t runs, bool (*still_own_simulator)(PyObject* module));

    // Goes on with other arguments on the same generator state (only for a
    // caller that knows nothing could observe the state in between).
    void use_arguments(const NativeArguments& arguments);

    bool active() const noexcept { return holding_; }
    // Writes the state back to the generator; the simulation is over.
    void give_back();

private:
    NativeSimulation(pyapi::Ref generator, const core::MersenneStream& stream, pyapi::Ref taken_state,
                     const NativeArguments& arguments);
    bool retake(PyObject* module);
    // Lets signal handlers run on the generator's true state; true when the
    // native path is still open afterwards.
    bool pause_for_signals(PyObject* module);
    pyapi::Ref finish_run(PyObject* module, core::SimulatedRun& run);
    pyapi::Ref hand_over(PyObject* module, const core::SimulatedRun& run);

    pyapi::Ref generator_;
    core::MersenneStream stream_;
    // The state as it was read, to hand unchanged words back as the same ints.
    pyapi::Ref taken_state_;
    std::array<std::uint32_t, core::MersenneStream::state_size> taken_words_;
    NativeArguments arguments_;
    core::StakeLadder ladder_;
    bool holding_ = true;
    std::uint64_t spins_until_check_;
};

// "yes", "no" or None for an outcome of the native path.
PyObject* outcome_object(core::RunOutcome outcome);

}  // namespace vantorel::strategy
