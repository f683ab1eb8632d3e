// The host's text files as the installer reads and rewrites them: through the
// interpreter's own `open` (looked up in the module namespace, as the module's
// Python code would), in text mode with the default encoding, so line breaks of
// every convention come in as "\n" and go out as the platform's.
#pragma once

#include "core/text/line_editing.hpp"
#include "pyapi/call.hpp"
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

// os.NAME(*args), or an empty Ref when it raised an OSError (then cleared):
// for the file operations whose failure only means taking the plain route.
// Every other error goes on.
template <class... Args>
pyapi::Ref os_call_or_empty(PyObject* os, const char* name, const Args&... args) {
    try {
        return pyapi::call_method(os, name, args...);
    } catch (const pyapi::PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_OSError)) throw;
        PyErr_Clear();
        return pyapi::Ref();
    }
}

// Writes the elements of `new_lines` (`writelines`) as the new content of
// `file_path`, which may be anything open() takes.
//
// A regular file with one link, named by a str or bytes path (or an
// os.PathLike giving one), is replaced: the text goes to a fresh file beside
// it, created with the original's permission bits, owner and group, which then
// takes the original's place. A failure part-way leaves the original whole and
// no temporary file behind, and the error goes on. Everything else is written
// in place, as open(file_path, 'w') writes it: a device, a FIFO (or a symbolic
// link to one) stays what it is, hard links stay joined, and a folder where no
// new file can be made, a copy whose owner cannot be kept, or a descriptor
// still gets its text; a failure part-way can then leave the file partly written.
void rewrite(PyObject* module, PyObject* file_path, PyObject* new_lines);

}  // namespace vantorel::installer
