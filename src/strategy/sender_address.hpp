// The sender address of the run e-mail: a setting of the installation, read
// from the environment each time a summary is sent.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::strategy {

// The environment variable that holds the sender address, and the address used
// when it is unset or empty.
inline constexpr const char* sender_address_variable = "VANTOREL_SENDER_ADDRESS";
inline constexpr const char* default_sender_address = "support@vantorel.example";

// The address as Python code gets it: `os.environ.get(variable) or default`,
// `os` looked up in the module's namespace at the moment of use.
pyapi::Ref sender_address(PyObject* module);

}  // namespace vantorel::strategy
