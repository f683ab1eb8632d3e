// The five text operations of the installer module, as the interpreter calls them.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::installer {

PyObject* add_code_after_line(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* add_code_after_two_lines(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* add_code_after_three_lines(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                     PyObject* kwnames);
PyObject* delete_blocks_from_html_file(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                       PyObject* kwnames);
PyObject* delete_blocks_from_js_file(PyObject* module, PyObject* const* args, Py_ssize_t nargsf,
                                     PyObject* kwnames);

}  // namespace vantorel::installer
