// Functions whose behaviour lands with later work: they bind their arguments
// and then raise NotImplementedError.
#include "functions.hpp"

#include "pyapi/boundary.hpp"
#include "signatures.hpp"

namespace vantorel::strategy {

using pyapi::Ref;

namespace {
// N is deduced from the parameter table passed in, so one body serves signatures of different
// lengths.
template <std::size_t N>
PyObject* not_implemented(const pyapi::Parameters<N>& parameters, PyObject* const* args, Py_ssize_t nargsf,
                          PyObject* kwnames) {
    // The return type is spelled out because the body has no return statement and would otherwise
    // deduce void.
    return pyapi::guarded([&]() -> Ref {
        // Binding comes first so that a call with wrong arguments reports the binding error, not
        // NotImplementedError; the bound values are dropped.
        pyapi::bind(parameters, args, nargsf, kwnames);
        pyapi::raise(PyExc_NotImplementedError, parameters.function_name);
    });
}
}  // namespace

// Keyword values follow the positional ones in args, with their names in kwnames: f(a, table=b)
// passes two values and one name.
PyObject* scan_n_numbers(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::scan_n_numbers, args, nargsf, kwnames);
}
PyObject* Vantorel_Strategy(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::Vantorel_Strategy, args, nargsf, kwnames);
}
PyObject* Vantorel_Simulator(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::Vantorel_Simulator, args, nargsf, kwnames);
}
PyObject* Vantorel_Percentage(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::Vantorel_Percentage, args, nargsf, kwnames);
}
PyObject* Vantorel_Optimal_Base_Unit(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    // The table chosen here also supplies the exception's text, so it must match the function.
    return not_implemented(signatures::Vantorel_Optimal_Base_Unit, args, nargsf, kwnames);
}

}  // namespace vantorel::strategy
