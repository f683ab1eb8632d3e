// Text operations whose behaviour lands with later work.
#include "functions.hpp"

#include "pyapi/boundary.hpp"
#include "signatures.hpp"

namespace vantorel::installer {

using pyapi::Ref;

namespace {
// Binds the arguments before raising, so a call that does not fit the parameter table fails in
// bind and not with NotImplementedError. The lambda has no return statement and relies on raise
// leaving by exception.
template <std::size_t N>
PyObject* not_implemented(const pyapi::Parameters<N>& parameters, PyObject* const* args, Py_ssize_t nargsf,
                          PyObject* kwnames) {
    return pyapi::guarded([&]() -> Ref {
        pyapi::bind(parameters, args, nargsf, kwnames);
        pyapi::raise(PyExc_NotImplementedError, parameters.function_name);
    });
}
}  // namespace

// In this fastcall layout, keyword values follow the positional ones in args: for f("a",
// target_line="x"), args[1] is "x" and kwnames is ("target_line",).
PyObject* add_code_after_line(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::add_code_after_line, args, nargsf, kwnames);
}
PyObject* add_code_after_two_lines(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::add_code_after_two_lines, args, nargsf, kwnames);
}
PyObject* add_code_after_three_lines(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::add_code_after_three_lines, args, nargsf, kwnames);
}
// Like its siblings it opens no file; file_path is bound but not read.
PyObject* delete_blocks_from_html_file(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::delete_blocks_from_html_file, args, nargsf, kwnames);
}
PyObject* delete_blocks_from_js_file(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return not_implemented(signatures::delete_blocks_from_js_file, args, nargsf, kwnames);
}

}  // namespace vantorel::installer
