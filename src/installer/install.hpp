// The install that runs as the module body: the four blocks, the host's folder
// and file paths, then the four insertions into the host's page and script.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::installer {

// Binds code1..code4, base_path, file_path_html and file_path_js in that order,
// then inserts each block that does not already stand after its anchor.
void install(PyObject* module);

}  // namespace vantorel::installer
