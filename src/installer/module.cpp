// The installer module `Add_strategy_Vantorel`: its definition, the table of
// its five text operations, and the install that runs as its body.
#include "documentation.hpp"
#include "functions.hpp"
#include "install.hpp"

#include "pyapi/startup.hpp"

namespace vantorel::installer {

namespace {

pyapi::ModuleRecord record{"Add_strategy_Vantorel"};

#define VANTOREL_FASTCALL(function) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function))

PyMethodDef functions[] = {
    {"add_code_after_line", VANTOREL_FASTCALL(add_code_after_line), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"add_code_after_two_lines", VANTOREL_FASTCALL(add_code_after_two_lines), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"add_code_after_three_lines", VANTOREL_FASTCALL(add_code_after_three_lines), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"delete_blocks_from_html_file", VANTOREL_FASTCALL(delete_blocks_from_html_file),
     METH_FASTCALL | METH_KEYWORDS, documentation::delete_blocks_from_html_file},
    {"delete_blocks_from_js_file", VANTOREL_FASTCALL(delete_blocks_from_js_file), METH_FASTCALL | METH_KEYWORDS,
     documentation::delete_blocks_from_js_file},
};

void run_module_body(PyObject* module) {
    pyapi::import_module(module, "os");
    pyapi::import_module(module, "sys");
    for (PyMethodDef& definition : functions) pyapi::define_function(module, &definition);
    install(module);
}

PyObject* create(PyObject* spec, PyModuleDef*) { return pyapi::create_module(record, spec); }
int execute(PyObject* module) { return pyapi::execute_module(record, module, run_module_body); }

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create)},
    {Py_mod_exec, reinterpret_cast<void*>(execute)},
#if PY_VERSION_HEX >= 0x030C0000
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "Add_strategy_Vantorel", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace vantorel::installer

PyMODINIT_FUNC PyInit_Add_strategy_Vantorel(void) { return PyModuleDef_Init(&vantorel::installer::definition); }
