// The strategy module `Vantorel`: its definition, its start-up statements and
// the table of its seven functions.
#include "functions.hpp"

#include "pyapi/startup.hpp"

namespace vantorel::strategy {

namespace {

pyapi::ModuleRecord record{"Vantorel"};

#define VANTOREL_FASTCALL(function) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function))

// In definition order; none of them carries documentation text.
PyMethodDef functions[] = {
    {"scan_n_numbers", VANTOREL_FASTCALL(scan_n_numbers), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"read_data_from_file", read_data_from_file, METH_O, nullptr},
    {"process_data", process_data, METH_O, nullptr},
    {"Vantorel_Strategy", VANTOREL_FASTCALL(Vantorel_Strategy), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"Vantorel_Simulator", VANTOREL_FASTCALL(Vantorel_Simulator), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"Vantorel_Percentage", VANTOREL_FASTCALL(Vantorel_Percentage), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"Vantorel_Optimal_Base_Unit", VANTOREL_FASTCALL(Vantorel_Optimal_Base_Unit), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
};

// The module's statements, in order.
void run_module_body(PyObject* module) {
    pyapi::import_module(module, "Kestrava");
    pyapi::import_module(module, "time");
    pyapi::import_module(module, "random");
    pyapi::import_module(module, "os");
    pyapi::import_module(module, "json");
    pyapi::import_from(module, "datetime", "datetime");
    pyapi::import_module(module, "ast");
    pyapi::import_module(module, "Live_Graph");
    for (PyMethodDef& definition : functions) pyapi::define_function(module, &definition);
}

PyObject* create(PyObject* spec, PyModuleDef*) { return pyapi::create_module(record, spec); }
int execute(PyObject* module) { return pyapi::execute_module(record, module, run_module_body); }

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create)},
    {Py_mod_exec, reinterpret_cast<void*>(execute)},
#if PY_VERSION_HEX >= 0x030C0000
    // The creation step itself refuses every interpreter but the first, so the
    // interpreter may let any of them reach it.
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "Vantorel",
    nullptr,  // no documentation text
    0,        // no per-module state
    nullptr,  // the functions are bound by the execution step
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace vantorel::strategy

PyMODINIT_FUNC PyInit_Vantorel(void) { return PyModuleDef_Init(&vantorel::strategy::definition); }
