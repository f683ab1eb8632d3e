// Vantorel_Simulator and Vantorel_Percentage: simulated runs and the success estimate.
#include "functions.hpp"

#include "pyapi/boundary.hpp"
#include "signatures.hpp"
#include "stub.hpp"

namespace vantorel::strategy {

PyObject* Vantorel_Simulator(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::Vantorel_Simulator, args, nargsf, kwnames);
}

PyObject* Vantorel_Percentage(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::Vantorel_Percentage, args, nargsf, kwnames);
}

}  // namespace vantorel::strategy
