// Calls into Python: positional calls, method calls and attribute reads, all
// with owned results and errors propagated as PythonError.
#pragma once

#include "pyapi/ref.hpp"

#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace vantorel::pyapi {

namespace detail {
inline PyObject* as_object(PyObject* p) noexcept { return p; }
inline PyObject* as_object(const Ref& r) noexcept { return r.get(); }
}  // namespace detail

// callable(*args); every argument is a borrowed PyObject* or a Ref.
template <class... Args>
Ref call(PyObject* callable, const Args&... args) {
    std::array<PyObject*, sizeof...(Args) + 1> vector{nullptr, detail::as_object(args)...};
    return Ref::steal(
        PyObject_Vectorcall(callable, vector.data() + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}
template <class... Args>
Ref call(const Ref& callable, const Args&... args) {
    return call(callable.get(), args...);
}

// obj.name
inline Ref attribute(PyObject* obj, const char* name) { return Ref::steal(PyObject_GetAttrString(obj, name)); }
inline Ref attribute(const Ref& obj, const char* name) { return attribute(obj.get(), name); }

// obj.name(*args), looking the method up at the moment of the call.
template <class... Args>
Ref call_method(PyObject* obj, const char* name, const Args&... args) {
    Ref method = attribute(obj, name);
    return call(method, args...);
}
template <class... Args>
Ref call_method(const Ref& obj, const char* name, const Args&... args) {
    return call_method(obj.get(), name, args...);
}

// callable(*positional, **{name: value}) with a single keyword argument.
Ref call_with_keyword(PyObject* callable, std::initializer_list<PyObject*> positional, const char* keyword,
                      PyObject* value);

}  // namespace vantorel::pyapi
