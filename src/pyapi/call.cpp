// Calls into Python that the header cannot make inline: a call with positional
// arguments and one keyword argument.
#include "pyapi/call.hpp"

#include <vector>

namespace vantorel::pyapi {

Ref call_with_keyword(PyObject* callable, std::initializer_list<PyObject*> positional, const char* keyword,
                      PyObject* value) {
    // The keyword's value goes last, and the size passed to the call counts only the positional
    // arguments.
    std::vector<PyObject*> vector(positional);
    vector.push_back(value);
    Ref name = Ref::steal(PyUnicode_FromString(keyword));
    Ref kwnames = Ref::steal(PyTuple_Pack(1, name.get()));
    return Ref::steal(PyObject_Vectorcall(callable, vector.data(), positional.size(), kwnames.get()));
}

}  // namespace vantorel::pyapi
