// scan_n_numbers: watching a table until the splits have missed long enough.
#include "functions.hpp"

#include "pyapi/boundary.hpp"
#include "signatures.hpp"
#include "stub.hpp"

namespace vantorel::strategy {

PyObject* scan_n_numbers(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::scan_n_numbers, args, nargsf, kwnames);
}

}  // namespace vantorel::strategy
