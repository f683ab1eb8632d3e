// The success estimate shared by Vantorel_Percentage and the base-unit search:
// 10000 simulated runs, each through the namespace's Vantorel_Simulator.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::strategy {

// result * 100 / repetition over 10000 runs of Vantorel_Simulator(base_unit,
// initial_balance, goal, max_loss); prints nothing.
pyapi::Ref success_percentage(PyObject* module, PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                              PyObject* max_loss);

}  // namespace vantorel::strategy
