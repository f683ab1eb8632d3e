// The seven functions of the strategy module, as bodies of their method-table
// entries (pyapi/method_table.hpp). `module` is the module object: every name
// the functions use is looked up in its namespace at the moment of use.
#pragma once

#include "pyapi/ref.hpp"
#include "strategy/signatures.hpp"

namespace vantorel::strategy {

pyapi::Ref scan_n_numbers(PyObject* module, const signatures::ObservationArguments& args);
pyapi::Ref read_data_from_file(PyObject* module, PyObject* file_path);
pyapi::Ref process_data(PyObject* module, PyObject* data);
pyapi::Ref Vantorel_Strategy(PyObject* module, const signatures::LiveRunArguments& args);
pyapi::Ref Vantorel_Simulator(PyObject* module, const signatures::SimulatorArguments& args);
pyapi::Ref Vantorel_Percentage(PyObject* module, const signatures::PercentageArguments& args);
pyapi::Ref Vantorel_Optimal_Base_Unit(PyObject* module, const signatures::BaseUnitSearchArguments& args);

}  // namespace vantorel::strategy
