// The strategy module `Vantorel`: its start-up statements and the table of its
// seven functions.
#include "strategy/documentation.hpp"
#include "strategy/functions.hpp"

#include "pyapi/method_table.hpp"
#include "pyapi/startup.hpp"

namespace vantorel::strategy {

namespace {

pyapi::ModuleRecord record{"Vantorel"};

// In definition order; none of them carries documentation text, only its signature.
PyMethodDef functions[] = {
    pyapi::keyword_function<scan_n_numbers>(),
    pyapi::single_argument_function<read_data_from_file>("read_data_from_file", documentation::read_data_from_file),
    pyapi::single_argument_function<process_data>("process_data", documentation::process_data),
    pyapi::keyword_function<Vantorel_Strategy>(),
    pyapi::keyword_function<Vantorel_Simulator>(),
    pyapi::keyword_function<Vantorel_Percentage>(),
    pyapi::keyword_function<Vantorel_Optimal_Base_Unit>(),
};

// The module's statements, in order, after the choice of the kernels its
// simulations run.
void run_module_body(PyObject* module) {
    pyapi::choose_kernels_or_refuse();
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

}  // namespace

}  // namespace vantorel::strategy

PyMODINIT_FUNC PyInit_Vantorel(void) {
    using namespace vantorel;
    return PyModuleDef_Init(pyapi::module_definition<strategy::record, strategy::run_module_body>());
}
