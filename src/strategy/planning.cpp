// Vantorel_Optimal_Base_Unit: the table base unit with the best success estimate.
#include "functions.hpp"

#include "pyapi/boundary.hpp"
#include "signatures.hpp"
#include "stub.hpp"

namespace vantorel::strategy {

PyObject* Vantorel_Optimal_Base_Unit(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::Vantorel_Optimal_Base_Unit, args, nargsf, kwnames);
}

}  // namespace vantorel::strategy
