// Module start-up shared by both modules: two-step initialisation with one
// module object per process.
//
// The first creation records the interpreter; any other interpreter is refused.
// Once a module object has been executed successfully it is the module for the
// rest of the process: later imports (also after removal from sys.modules) get
// that same object back and nothing runs again. A failed execution releases the
// object and clears the mark, so that the import can be retried.
#pragma once

#include "pyapi/ref.hpp"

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

// The module's definition for PyModuleDef_Init: the name of `record`, no
// documentation text, no per-module state and an empty method table (the
// execution step binds the functions); the creation step above, then the
// execution step with `body` as the module's statements.
template <ModuleRecord& record, void (*body)(PyObject* module)>
PyModuleDef* module_definition() {
    static PyModuleDef_Slot slots[] = {
        {Py_mod_create, reinterpret_cast<void*>(
                            +[](PyObject* spec, PyModuleDef*) -> PyObject* { return create_module(record, spec); })},
        {Py_mod_exec,
         reinterpret_cast<void*>(+[](PyObject* module) -> int { return execute_module(record, module, body); })},
#if PY_VERSION_HEX >= 0x030C0000
        // The creation step itself refuses every interpreter but the first, so the
        // interpreter may let any of them reach it.
        {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
        {0, nullptr},
    };
    static PyModuleDef definition = {
        PyModuleDef_HEAD_INIT, record.name, nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
    };
    return &definition;
}

// Makes the core's one choice of kernels, at the import of a module whose
// work runs them, and refuses the import (ImportError with the core's text)
// when the setting VANTOREL_GENERATOR has a value the core does not know.
void choose_kernels_or_refuse();

// Binds a function to the namespace as a builtin of the module, in definition order.
void define_function(PyObject* module, PyMethodDef* definition);

// `import name` (absolute) binding `name` in the namespace.
void import_module(PyObject* module, const char* name);
// `from module_name import name` binding `name` in the namespace.
void import_from(PyObject* module, const char* module_name, const char* name);

}  // namespace vantorel::pyapi
