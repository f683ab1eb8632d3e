// The seven functions of the strategy module, as the interpreter calls them.
// `module` is the module object: every name the functions use is looked up in
// its namespace at the moment of use.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::strategy {

PyObject* scan_n_numbers(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* read_data_from_file(PyObject* module, PyObject* file_path);
PyObject* process_data(PyObject* module, PyObject* data);
PyObject* Vantorel_Strategy(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* Vantorel_Simulator(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* Vantorel_Percentage(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* Vantorel_Optimal_Base_Unit(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                     PyObject* kwnames);

}  // namespace vantorel::strategy
