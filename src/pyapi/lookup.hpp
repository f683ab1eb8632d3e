// Names taken from a module's namespace at the moment of use, then from the
// interpreter's builtins, exactly as a global name in Python code.
#pragma once

#include "ref.hpp"

namespace vantorel::pyapi {

// module.__dict__[name], else builtins[name], else NameError "name '...' is not defined".
Ref global(PyObject* module, const char* name);

}  // namespace vantorel::pyapi
