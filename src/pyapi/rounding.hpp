// round(x, 2), the one rounding of money values, with `round` taken as the
// module's code would find it at that moment.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::pyapi {

// round(x, 2) with the namespace's round (its own entry, else the builtin). The
// interpreter's own round gives back an exact int itself and rounds an exact
// float as core::round_to_cents does, so those two skip the call.
Ref round2(PyObject* module, PyObject* x);

// Whether `round` is the interpreter's builtin round itself.
bool is_stock_round(PyObject* round) noexcept;

// Whether `round` as the namespace resolves it now is the builtin one; runs no Python code.
bool stock_round_in_use(PyObject* module) noexcept;

}  // namespace vantorel::pyapi
