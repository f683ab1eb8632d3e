// The sender address of the run e-mail, read from the environment as the
// host's Python sets it, each time a summary is sent.
#include "strategy/sender_address.hpp"

#include "pyapi/call.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"

namespace vantorel::strategy {

using pyapi::Ref;

Ref sender_address(PyObject* module) {
    // os.environ.get(VARIABLE) or DEFAULT, with `os` taken from the namespace
    // when the summary is sent. os.environ is what the host sets from Python;
    // the C runtime's own copy (getenv) can lag behind it and, on Windows, holds
    // the ANSI code page's form of the text.
    Ref os = pyapi::global(module, "os");
    // (Not named `environ`: the Windows C headers define that as a macro.)
    Ref environment = pyapi::attribute(os, "environ");
    Ref configured = pyapi::call_method(environment, "get", pyapi::make_str(sender_address_variable));
    // An empty value would make the host send mail without a sender: treat it as unset.
    if (pyapi::truth(configured.get())) return configured;
    return pyapi::make_str(default_sender_address);
}

}  // namespace vantorel::strategy
