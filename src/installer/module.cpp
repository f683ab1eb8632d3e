// The installer module `Add_strategy_Vantorel`: the table of its five text
// operations, and the install that runs as its body.
#include "installer/documentation.hpp"
#include "installer/functions.hpp"
#include "installer/install.hpp"

#include "pyapi/method_table.hpp"
#include "pyapi/startup.hpp"

namespace vantorel::installer {

namespace {

// Passed by reference as a template argument in the init function below, so it has to be an object
// with static storage duration.
pyapi::ModuleRecord record{"Add_strategy_Vantorel"};

PyMethodDef functions[] = {
    pyapi::keyword_function<add_code_after_line>(),
    pyapi::keyword_function<add_code_after_two_lines>(),
    pyapi::keyword_function<add_code_after_three_lines>(),
    pyapi::keyword_function<delete_blocks_from_html_file, documentation::delete_blocks_from_html_file>(),
    pyapi::keyword_function<delete_blocks_from_js_file, documentation::delete_blocks_from_js_file>(),
};

// The imports come first because code such as remove_stale_temporaries looks up `os` in the module
// namespace.
void run_module_body(PyObject* module) {
    pyapi::import_module(module, "os");
    pyapi::import_module(module, "sys");
    for (PyMethodDef& definition : functions) pyapi::define_function(module, &definition);
    install(module);
}

}  // namespace

}  // namespace vantorel::installer

PyMODINIT_FUNC PyInit_Add_strategy_Vantorel(void) {
    using namespace vantorel;
    // PyModuleDef_Init only readies the definition for multi-phase initialisation; no module
    // object exists yet.
    return PyModuleDef_Init(pyapi::module_definition<installer::record, installer::run_module_body>());
}
