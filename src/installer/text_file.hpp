// The host's text files as the installer reads and rewrites them: through the
// interpreter's own `open` (looked up in the module namespace, as the module's
// Python code would), in text mode with the default encoding, so line breaks of
// every convention come in as "\n" and go out as the platform's.
#pragma once

#include "core/line_editing.hpp"
#include "pyapi/ref.hpp"

#include <string>

namespace vantorel::installer {

// `with open(file_path, 'r') as file: lines = file.readlines()`, as a new list.
pyapi::Ref read_lines(PyObject* module, PyObject* file_path);

// Whether every element of `lines` (a list) is an exact str, the case the
// native line editing mirrors without running any Python code.
bool all_exact_str(PyObject* lines);

// The UTF-8 bytes of a str, surrogates passed through, so that any str survives
// and byte searches agree with the interpreter's code-point searches.
std::string utf8_of(PyObject* text);
core::Lines utf8_lines(PyObject* lines);

// Writes the elements of `new_lines` (`writelines`) as the new content of
// `file_path`. The text goes to a fresh file in the same folder first, which
// then replaces the original with its permission bits: a failure part-way
// leaves the original whole and no temporary file behind, and the error goes on.
void rewrite(PyObject* module, PyObject* file_path, PyObject* new_lines);

}  // namespace vantorel::installer
