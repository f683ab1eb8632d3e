// Vantorel_Strategy: one live betting run at a table through the host.
#include "functions.hpp"

#include "pyapi/boundary.hpp"
#include "signatures.hpp"
#include "stub.hpp"

namespace vantorel::strategy {

PyObject* Vantorel_Strategy(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::Vantorel_Strategy, args, nargsf, kwnames);
}

}  // namespace vantorel::strategy
