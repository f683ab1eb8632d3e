// Module start-up shared by both modules: two-step initialisation with one
// module object per process.
//
// The first creation records the interpreter; any other interpreter is refused.
// Once a module object has been executed successfully it is the module for the
// rest of the process: later imports (also after removal from sys.modules) get
// that same object back and nothing runs again. A failed execution releases the
// object and clears the mark, so that the import can be retried.
#pragma once

#include "ref.hpp"

#include <cstdint>

namespace vantorel::pyapi {

struct ModuleRecord {
    const char* name;
    // The interpreter that performed the first creation, -1 before it.
    std::int64_t interpreter_id = -1;
    // The initialised mark: the module object once its execution step has begun.
    PyObject* module = nullptr;
};

// The creation step (Py_mod_create).
PyObject* create_module(ModuleRecord& record, PyObject* spec) noexcept;

// The execution step (Py_mod_exec): the version check, the mark, registration in
// sys.modules, then `body`, which runs the module's statements on its namespace.
int execute_module(ModuleRecord& record, PyObject* module, void (*body)(PyObject* module)) noexcept;

// Binds a function to the namespace as a builtin of the module, in definition order.
void define_function(PyObject* module, PyMethodDef* definition);

// `import name` (absolute) binding `name` in the namespace.
void import_module(PyObject* module, const char* name);
// `from module_name import name` binding `name` in the namespace.
void import_from(PyObject* module, const char* module_name, const char* name);

}  // namespace vantorel::pyapi
