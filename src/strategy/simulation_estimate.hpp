// The success estimate shared by Vantorel_Percentage and the base-unit search:
// 10000 simulated runs, each through the namespace's Vantorel_Simulator.
#pragma once

#include "pyapi/ref.hpp"
#include "strategy/simulation_native.hpp"

#include <optional>

namespace vantorel::strategy {

class HeldGenerator;

// result * 100 / repetition over 10000 runs of Vantorel_Simulator(base_unit,
// initial_balance, goal, max_loss); prints nothing. With `held`, the generator
// state that native runs took stays held when the estimate ends.
pyapi::Ref success_percentage(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                              PyObject* max_loss, HeldGenerator* held = nullptr);

// The generator's state kept natively from one estimate to the next, for a
// caller that knows no Python code runs between them (nothing could see the
// state); release() writes it back, as the destructor does on an error.
class HeldGenerator {
public:
    void release() {
        if (native) native->give_back();
        native.reset();
    }

private:
    friend pyapi::Ref success_percentage(PyObject*, PyObject*, PyObject*, PyObject*, PyObject*, HeldGenerator*);
    std::optional<NativeSimulation> native;
};

}  // namespace vantorel::strategy
