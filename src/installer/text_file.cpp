#include "text_file.hpp"

#include "pyapi/call.hpp"
#include "pyapi/context.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/pending_error.hpp"

#include <cerrno>
#include <random>

namespace vantorel::installer {

using pyapi::Ref;

Ref read_lines(PyObject* module, PyObject* file_path) {
    Ref open = pyapi::global(module, "open");
    Ref mode = pyapi::make_str("r");
    Ref file = pyapi::call(open, file_path, mode);
    Ref lines = pyapi::with_block(file.get(), [](const Ref& entered) { return pyapi::call_method(entered, "readlines"); });
    // A private list: code run by the line tests (a str subclass, a marker
    // iterable) cannot change it under the loop that indexes it.
    return Ref::steal(PySequence_List(lines.get()));
}

bool all_exact_str(PyObject* lines) {
    const Py_ssize_t count = PyList_GET_SIZE(lines);
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!PyUnicode_CheckExact(PyList_GET_ITEM(lines, i))) return false;
    }
    return true;
}

std::string utf8_of(PyObject* text) {
    Py_ssize_t size = 0;
    if (PyUnicode_Check(text)) {
        const char* data = PyUnicode_AsUTF8AndSize(text, &size);
        if (data != nullptr) return std::string(data, static_cast<std::size_t>(size));
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw pyapi::PythonError{};
        PyErr_Clear();
    }
    // Lone surrogates, or not a str at all (which raises the interpreter's TypeError).
    Ref bytes = Ref::steal(PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass"));
    return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

core::Lines utf8_lines(PyObject* lines) {
    core::Lines result;
    const Py_ssize_t count = PyList_GET_SIZE(lines);
    result.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) result.push_back(utf8_of(PyList_GET_ITEM(lines, i)));
    return result;
}

namespace {

// A hidden name beside the original that no other writer picks: random bits and
// a counter; the exclusive creation settles the rare clash.
Ref temporary_name(PyObject* base_name) {
    static std::random_device entropy;
    static unsigned long long counter = 0;
    const unsigned long long token = (static_cast<unsigned long long>(entropy()) << 32) ^ entropy();
    return Ref::steal(PyUnicode_FromFormat(".%U.%llx.%llu.tmp", base_name, token, ++counter));
}

// The original's permission bits, or None when the file is gone (it is then
// created anew with the usual bits, as opening it for writing would).
Ref permission_bits(PyObject* os, PyObject* target) {
    PyObject* status = PyObject_CallMethod(os, "stat", "O", target);
    if (status == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_FileNotFoundError)) throw pyapi::PythonError{};
        PyErr_Clear();
        return Ref::borrow(Py_None);
    }
    Ref owned_status = Ref::steal(status);
    Ref mode = pyapi::attribute(owned_status, "st_mode");
    Ref mask = pyapi::make_int(07777);
    return Ref::steal(PyNumber_And(mode.get(), mask.get()));
}

// Opening a read-only file for writing fails; replacing it would not. Keep the failure.
void refuse_read_only(PyObject* os, PyObject* target, PyObject* file_path) {
    Ref write_access = pyapi::attribute(os, "W_OK");
    Ref allowed = pyapi::call_method(os, "access", target, write_access);
    if (pyapi::truth(allowed.get())) return;
    PyObject* error = PyObject_CallFunction(PyExc_PermissionError, "isO", EACCES, "Permission denied", file_path);
    if (error == nullptr) throw pyapi::PythonError{};
    PyErr_SetObject(PyExc_PermissionError, error);
    Py_DECREF(error);
    throw pyapi::PythonError{};
}

// Creates the temporary file exclusively; returns its path and the open file.
std::pair<Ref, Ref> create_temporary(PyObject* module, PyObject* path_module, PyObject* folder,
                                     PyObject* base_name) {
    Ref open = pyapi::global(module, "open");
    Ref exclusive = pyapi::make_str("x");
    for (unsigned attempt = 0;; ++attempt) {
        Ref name = temporary_name(base_name);
        Ref path = pyapi::call_method(path_module, "join", folder, name);
        PyObject* file = PyObject_CallFunctionObjArgs(open.get(), path.get(), exclusive.get(), nullptr);
        if (file != nullptr) return {path, Ref::steal(file)};
        if (attempt >= 100 || !PyErr_ExceptionMatches(PyExc_FileExistsError)) throw pyapi::PythonError{};
        PyErr_Clear();
    }
}

// Removes the temporary file while an error is on its way; the error stays the one raised.
void remove_quietly(PyObject* os, PyObject* path) {
    pyapi::PendingError error;
    PyObject* removed = PyObject_CallMethod(os, "remove", "O", path);
    if (removed == nullptr) PyErr_Clear();
    Py_XDECREF(removed);
    error.restore();
}

}  // namespace

void rewrite(PyObject* module, PyObject* file_path, PyObject* new_lines) {
    Ref os = pyapi::global(module, "os");
    Ref path_module = pyapi::attribute(os, "path");
    // Through a symbolic link the file it names is rewritten, as writing in place would.
    Ref target = pyapi::call_method(path_module, "realpath", file_path);
    Ref folder = pyapi::call_method(path_module, "dirname", target);
    Ref base_name = pyapi::call_method(path_module, "basename", target);
    Ref bits = permission_bits(os.get(), target.get());
    if (bits.get() != Py_None) refuse_read_only(os.get(), target.get(), file_path);

    auto [temporary_path, file] = create_temporary(module, path_module.get(), folder.get(), base_name.get());
    try {
        pyapi::with_block(file.get(), [&](const Ref& entered) {
            pyapi::call_method(entered, "writelines", new_lines);
            // On disk before it takes the original's place, so that a crash
            // leaves either the old text or the new one.
            pyapi::call_method(entered, "flush");
            Ref descriptor = pyapi::call_method(entered, "fileno");
            return pyapi::call_method(os, "fsync", descriptor);
        });
        if (bits.get() != Py_None) pyapi::call_method(os, "chmod", temporary_path, bits);
        pyapi::call_method(os, "replace", temporary_path, target);
    } catch (const pyapi::PythonError&) {
        remove_quietly(os.get(), temporary_path.get());
        throw;
    }
}

}  // namespace vantorel::installer
