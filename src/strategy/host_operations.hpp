// Calls to the host: `Kestrava.<operation>(...)` and `time.sleep(...)`, with
// `Kestrava` and `time` taken from the module namespace and the operation taken
// from the host module at the moment of each call, so that a replaced entry
// takes effect at once.
#pragma once

#include "pyapi/call.hpp"
#include "pyapi/lookup.hpp"

namespace vantorel::strategy {

// Kestrava.<name>, looked up now. Python evaluates the callee before the
// arguments; callers that compute an argument do so after this.
inline pyapi::Ref host_operation(PyObject* module, const char* name) {
    pyapi::Ref host = pyapi::global(module, "Kestrava");
    return pyapi::attribute(host, name);
}

// Kestrava.<name>(*args) where every argument is already a plain value.
template <class... Args>
pyapi::Ref host_call(PyObject* module, const char* name, const Args&... args) {
    pyapi::Ref operation = host_operation(module, name);
    return pyapi::call(operation, args...);
}

// time.sleep(seconds) through the namespace's `time`.
inline void pause(PyObject* module, PyObject* seconds) {
    pyapi::Ref time = pyapi::global(module, "time");
    pyapi::call_method(time, "sleep", seconds);
}

}  // namespace vantorel::strategy
