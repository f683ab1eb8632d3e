// Names taken as a global name in Python code takes them: from the module's
// namespace at the moment of use, then from the interpreter's builtins. Every
// name the modules use (their imports, their own functions, print, round, int,
// range, open...) goes through here, so that replacing a namespace entry, or
// adding one that shadows a builtin, changes what the next use finds.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::pyapi {

// module.__dict__[name], else builtins[name], else NameError "name '...' is not defined".
Ref global(PyObject* module, const char* name);
// The same for an interned str `name`, for the lookups made at every spin of a run.
Ref global(PyObject* module, PyObject* name);

// What `global` would find, borrowed, or NULL (and no exception) when the name
// is bound nowhere. Looks only at the two dictionaries, so no Python code runs.
PyObject* find_global(PyObject* module, PyObject* name) noexcept;

// Whether `function` is the builtin function `name` of the interpreter's
// builtins module itself (not a replacement bound under that name); runs no Python code.
bool is_builtin_function(PyObject* function, const char* name) noexcept;

// An interned str, for a static name kept for the life of the process.
PyObject* interned(const char* text);

}  // namespace vantorel::pyapi
