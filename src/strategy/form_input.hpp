// The strategy form: the JSON file the host saves from its strategy form, and
// the hand-over a fresh live run performs (read it, empty it, wait for it).
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::strategy {

// The form data for a fresh run: reads the form file, empties it, and, if it
// was empty, waits until the host has written a form again.
pyapi::Ref obtain_form_data(PyObject* module);

}  // namespace vantorel::strategy
