// Vantorel_Simulator and Vantorel_Percentage: simulated runs and the success estimate.
//
// Both take the native path (simulation_native.hpp) whenever it is provably the
// same computation, and otherwise the generic one on Python objects: the
// engine's selector (core/engine/spin_loop.hpp) decides from what the module
// finds out about the arguments and the generator.
#include "strategy/functions.hpp"

#include "pyapi/call.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/method_table.hpp"
#include "pyapi/ops.hpp"
#include "strategy/simulation_estimate.hpp"
#include "strategy/simulation_generic.hpp"
#include "strategy/simulation_native.hpp"
#include "strategy/simulation_python_draws.hpp"

namespace vantorel::strategy {

using pyapi::Ref;

namespace {

constexpr long repetition = 10000;

Ref simulate(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss) {
    const auto arguments = native_arguments(base_unit, initial_balance, goal, max_loss);
    if (arguments) {
        if (const auto outcome = outcome_without_spins(module, *arguments)) {
            return Ref::borrow(outcome_object(*outcome));
        }
    }
    std::optional<NativeSimulation> native =
        arguments ? NativeSimulation::take(module, *arguments) : std::optional<NativeSimulation>{};
    core::RunFacts facts;
    facts.native_numbers = arguments.has_value();
    facts.native_draws = native.has_value();
    switch (core::choose_spin_loop(facts)) {
        case core::SpinLoop::python_objects: {
            GenericRun run = start_generic_run(module, base_unit, initial_balance, goal, max_loss);
            return finish_generic_run(module, run);
        }
        case core::SpinLoop::python_draws: {
            core::StakeLadder ladder = core::SimulatedRun::ladder_for(arguments->money);
            return play_run_with_python_draws(module, *arguments, ladder);
        }
        default: {
            Ref result = native->play_run(module);
            native->give_back();
            return result;
        }
    }
}

// Whether `simulator` is this module's own Vantorel_Simulator, whose result
// the estimate may then compute without calling it.
bool is_own_simulator(PyObject* simulator, PyObject* module) {
    return pyapi::is_entry_of<Vantorel_Simulator>(simulator) && PyCFunction_GET_SELF(simulator) == module;
}

bool own_simulator_bound(PyObject* module) {
    static PyObject* const name = pyapi::interned("Vantorel_Simulator");
    PyObject* simulator = pyapi::find_global(module, name);  // borrowed
    return simulator != nullptr && is_own_simulator(simulator, module);
}

// `result += Vantorel_Simulator(...) == "yes"`, counted in C while the sum is an
// int of ordinary size and every comparison gives a bool.
class RunCount {
public:
    void add_reached(bool reached) { add_runs_at_goal(reached ? 1 : 0); }
    void add_runs_at_goal(std::uint64_t runs) {
        if (object_) {
            Ref more = Ref::steal(PyLong_FromUnsignedLongLong(runs));
            object_ = Ref::steal(PyNumber_InPlaceAdd(object_.get(), more.get()));
        } else {
            count_ += static_cast<long long>(runs);
        }
    }
    void add_comparison(PyObject* run_result) {
        Ref equal = Ref::steal(PyObject_RichCompare(run_result, simulation_constants().yes, Py_EQ));
        if (!object_ && PyBool_Check(equal.get())) {
            add_reached(equal.get() == Py_True);
            return;
        }
        if (!object_) object_ = pyapi::make_int(count_);
        object_ = Ref::steal(PyNumber_InPlaceAdd(object_.get(), equal.get()));
    }
    Ref value() const { return object_ ? object_ : pyapi::make_int(count_); }

private:
    long long count_ = 0;
    Ref object_;
};

// Keeps `native` holding the generator's state, taking it if needed; false when
// the native path is not open.
bool take_generator(PyObject* module, const NativeArguments& arguments, std::optional<NativeSimulation>& native) {
    if (native) {
        native->use_arguments(arguments);
        return true;
    }
    auto taken = NativeSimulation::take(module, arguments);
    if (!taken) return false;
    native.emplace(std::move(*taken));
    return true;
}

}  // namespace

Ref success_percentage(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                       PyObject* max_loss, HeldGenerator* held) {
    RunCount result;
    const auto native_ready = native_arguments(base_unit, initial_balance, goal, max_loss);
    std::optional<NativeSimulation> own;
    std::optional<NativeSimulation>& native = held ? held->native : own;
    std::optional<core::StakeLadder> drawn_ladder;  // for runs that draw from a generator of Python's
    long i = 0;
    // On an error the destructor of `native` writes the generator state back.
    while (i < repetition) {
        Ref simulator = pyapi::global(module, "Vantorel_Simulator");
        if (!is_own_simulator(simulator.get(), module)) {
            if (native) native->give_back();
            native.reset();
            Ref run_result = pyapi::call(simulator, base_unit, initial_balance, goal, max_loss);
            result.add_comparison(run_result.get());
        } else if (const auto every_run = native_ready ? outcome_without_spins(module, *native_ready) : std::nullopt) {
            // No run plays a spin: each gives this outcome, and no Python code
            // runs between two of them that could rebind Vantorel_Simulator.
            const bool reached = *every_run == core::RunOutcome::reached_goal;
            result.add_runs_at_goal(reached ? static_cast<std::uint64_t>(repetition - i) : 0U);
            i = repetition;
            continue;
        } else {
            core::RunFacts facts;
            facts.native_numbers = native_ready.has_value();
            facts.native_draws = native_ready && take_generator(module, *native_ready, native);
            const core::SpinLoop loop = core::choose_spin_loop(facts);
            if (loop != core::SpinLoop::python_objects && loop != core::SpinLoop::python_draws) {
                // Until Python code can run again (a signal check), nothing can
                // rebind Vantorel_Simulator, so the lookup holds for all these
                // runs; the batch chooses its own loop.
                const auto tally =
                    native->play_runs(module, static_cast<std::uint64_t>(repetition - i), &own_simulator_bound);
                result.add_runs_at_goal(tally.at_goal);
                i += static_cast<long>(tally.runs);
                if (!native->active()) native.reset();
                continue;
            }
            if (native) native->give_back();
            native.reset();
            Ref run_result;
            if (loop == core::SpinLoop::python_draws) {
                if (!drawn_ladder) drawn_ladder.emplace(core::SimulatedRun::ladder_for(native_ready->money));
                run_result = play_run_with_python_draws(module, *native_ready, *drawn_ladder);
            } else {
                GenericRun run = start_generic_run(module, base_unit, initial_balance, goal, max_loss);
                run_result = finish_generic_run(module, run);
            }
            result.add_reached(run_result.get() == simulation_constants().yes);
        }
        ++i;
    }
    if (native && !held) native->give_back();
    Ref hundred = pyapi::make_int(100);
    Ref runs = pyapi::make_int(repetition);
    return pyapi::true_divide(pyapi::multiply(result.value().get(), hundred.get()).get(), runs.get());
}

Ref Vantorel_Simulator(PyObject* module, const signatures::SimulatorArguments& args) {
    return simulate(module, args.base_unit, args.initial_balance, args.goal, args.max_loss);
}

Ref Vantorel_Percentage(PyObject* module, const signatures::PercentageArguments& args) {
    Ref message = pyapi::make_str("Please wait while calculating the probability ...");
    pyapi::call(pyapi::global(module, "print"), message);
    return success_percentage(module, args.base_unit, args.initial_balance, args.goal, args.max_loss);
}

}  // namespace vantorel::strategy
