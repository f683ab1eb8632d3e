// Reading and rewriting the host's text files through the interpreter's own
// `open`, the new text written whole beside the old and renamed over it.
#include "installer/text_file.hpp"

#include "installer/temporary_files.hpp"

#include "pyapi/call.hpp"
#include "pyapi/context.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/pending_error.hpp"
#include "pyapi/statements.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>

namespace vantorel::installer {

using pyapi::Ref;

Ref read_lines(PyObject* module, PyObject* file_path) {
    Ref open = pyapi::global(module, "open");
    Ref mode = pyapi::make_str("r");
    Ref file = pyapi::call(open, file_path, mode);
    Ref lines =
        pyapi::with_block(file.get(), [](const Ref& entered) { return pyapi::call_method(entered, "readlines"); });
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

long long integer_attribute(const Ref& obj, const char* name) {
    Ref value = pyapi::attribute(obj, name);
    const long long result = PyLong_AsLongLong(value.get());
    if (result == -1 && PyErr_Occurred()) throw pyapi::PythonError{};
    return result;
}

// Whether the os module offers `name` on this platform (fchown, O_BINARY...).
bool has_attribute(PyObject* os, const char* name) { return PyObject_HasAttrString(os, name) != 0; }

// `with open(file_path, 'w') as file: file.writelines(new_lines)`: the plain
// write, which truncates the file and writes it where it is. open() itself
// then accepts or refuses the path, with its own error.
void write_in_place(PyObject* module, PyObject* file_path, PyObject* new_lines) {
    Ref open = pyapi::global(module, "open");
    Ref mode = pyapi::make_str("w");
    Ref file = pyapi::call(open, file_path, mode);
    pyapi::with_block(file.get(),
                      [&](const Ref& entered) { return pyapi::call_method(entered, "writelines", new_lines); });
}

// What the replacement must keep of the original.
struct Original {
    Ref path;  // the file itself, symbolic links resolved (str or bytes, as given)
    Ref permission_bits;
    Ref owner, group;
};

constexpr long long file_type_mask = 0170000;
constexpr long long regular_file = 0100000;

// The original when replacing it by a fresh copy is sound: a path of str or
// bytes (directly or through __fspath__) naming an existing regular file with
// a single link (or none, see below). A device or a FIFO must stay what it is, and a second link
// would keep the old text; those, a descriptor, and a file that is missing or
// cannot be looked at are written in place.
std::optional<Original> replaceable_original(PyObject* os, PyObject* file_path) {
    PyObject* given = PyOS_FSPath(file_path);
    if (given == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw pyapi::PythonError{};
        PyErr_Clear();
        return std::nullopt;
    }
    Ref fs_path = Ref::steal(given);
    Ref path_module = pyapi::attribute(os, "path");
    // Through a symbolic link the file it names is rewritten, as writing in place would.
    Ref target = os_call_or_empty(path_module.get(), "realpath", fs_path);
    if (!target) return std::nullopt;
    Ref status = os_call_or_empty(os, "stat", target);
    if (!status) return std::nullopt;
    const long long mode = integer_attribute(status, "st_mode");
    // No link at all is a file another writer has just replaced: the name now
    // stands for its successor, which has one.
    if ((mode & file_type_mask) != regular_file || integer_attribute(status, "st_nlink") > 1) return std::nullopt;
    return Original{target, pyapi::make_int(mode & 07777), pyapi::attribute(status, "st_uid"),
                    pyapi::attribute(status, "st_gid")};
}

// Opening a read-only file for writing fails; replacing it would not. Keep the failure.
void refuse_read_only(PyObject* os, const Original& original, PyObject* file_path) {
    Ref write_access = pyapi::attribute(os, "W_OK");
    Ref allowed = pyapi::call_method(os, "access", original.path, write_access);
    if (pyapi::truth(allowed.get())) return;
    PyObject* error = PyObject_CallFunction(PyExc_PermissionError, "isO", EACCES, "Permission denied", file_path);
    if (error == nullptr) throw pyapi::PythonError{};
    PyErr_SetObject(PyExc_PermissionError, error);
    Py_DECREF(error);
    throw pyapi::PythonError{};
}

// A short hidden name that no other writer picks, whatever the length of the
// file's own name: 64 random bits; the exclusive creation settles the rare clash.
std::string temporary_name() {
    static std::random_device entropy;
    const unsigned long long token = (static_cast<unsigned long long>(entropy()) << 32) ^ entropy();
    char name[64];
    std::snprintf(name, sizeof name, "%s%016llx%s", temporary_prefix, token, temporary_suffix);
    return name;
}

// The name as the folder's own type: bytes beside a bytes path.
Ref name_like(PyObject* os, PyObject* folder, const std::string& name) {
    Ref text = Ref::steal(PyUnicode_DecodeASCII(name.data(), static_cast<Py_ssize_t>(name.size()), nullptr));
    if (!PyBytes_Check(folder)) return text;
    return pyapi::call_method(os, "fsencode", text);
}

// os.NAME(argument) to clean up while an error is on its way (removing the
// temporary file, closing its descriptor): the error stays the one raised, and
// a failure of the clean-up itself is dropped.
void clean_up_keeping_error(PyObject* os, const char* name, PyObject* argument) {
    pyapi::PendingError error;
    PyObject* done = PyObject_CallMethod(os, name, "O", argument);
    if (done == nullptr) PyErr_Clear();
    Py_XDECREF(done);
    error.restore();
}

// os.open flags for a new file that only this writer opens: created here or
// not at all, no descriptor left to child processes, and no text translation
// below the text layer on Windows.
Ref exclusive_flags(PyObject* os) {
    long long flags = 0;
    for (const char* name : {"O_WRONLY", "O_CREAT", "O_EXCL", "O_CLOEXEC", "O_BINARY", "O_NOINHERIT"}) {
        if (has_attribute(os, name)) flags |= integer_attribute(Ref::borrow(os), name);
    }
    return pyapi::make_int(flags);
}

// A temporary file beside the original that carries the original's permission
// bits from its creation on (the umask can only narrow them; fchmod then sets
// them exactly) and its owner and group. Empty when that is not possible (no
// file can be created in the folder, the name is refused, the owner cannot be
// given): the rewrite then writes in place.
struct Temporary {
    Ref path;
    Ref descriptor;
};

// fchmod to the original's bits (where the platform has it), and fchown to its
// owner and group where they differ; false when either is refused.
bool gives_original_bits_and_owner(PyObject* os, const Temporary& temporary, const Original& original) {
    if (has_attribute(os, "fchmod") &&
        !os_call_or_empty(os, "fchmod", temporary.descriptor, original.permission_bits)) {
        return false;
    }
    if (!has_attribute(os, "fchown")) return true;
    Ref status = pyapi::call_method(os, "fstat", temporary.descriptor);
    Ref uid = pyapi::attribute(status, "st_uid");
    Ref gid = pyapi::attribute(status, "st_gid");
    if (pyapi::condition(uid.get(), original.owner.get(), Py_EQ) &&
        pyapi::condition(gid.get(), original.group.get(), Py_EQ)) {
        return true;
    }
    return static_cast<bool>(os_call_or_empty(os, "fchown", temporary.descriptor, original.owner, original.group));
}

// Closes and removes a temporary file that will not be used.
void discard_keeping_error(PyObject* os, const Temporary& temporary) {
    clean_up_keeping_error(os, "close", temporary.descriptor.get());
    clean_up_keeping_error(os, "remove", temporary.path.get());
}

std::optional<Temporary> create_temporary(PyObject* os, const Original& original) {
    Ref path_module = pyapi::attribute(os, "path");
    Ref folder = pyapi::call_method(path_module, "dirname", original.path);
    Ref flags = exclusive_flags(os);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        Ref name = name_like(os, folder.get(), temporary_name());
        Ref path = pyapi::call_method(path_module, "join", folder, name);
        PyObject* descriptor =
            PyObject_CallMethod(os, "open", "OOO", path.get(), flags.get(), original.permission_bits.get());
        if (descriptor == nullptr) {
            if (PyErr_ExceptionMatches(PyExc_FileExistsError)) {
                PyErr_Clear();
                continue;
            }
            if (!PyErr_ExceptionMatches(PyExc_OSError)) throw pyapi::PythonError{};
            PyErr_Clear();
            return std::nullopt;
        }
        Temporary temporary{path, Ref::steal(descriptor)};
        bool kept = false;
        try {
            kept = gives_original_bits_and_owner(os, temporary, original);
        } catch (const pyapi::PythonError&) {
            discard_keeping_error(os, temporary);
            throw;
        }
        if (kept) return temporary;
        discard_keeping_error(os, temporary);  // no error is on its way: nothing is kept
        return std::nullopt;
    }
    return std::nullopt;
}

// open(descriptor, 'w'), which from then on owns the descriptor; closed here
// if open() refuses it.
Ref open_descriptor(PyObject* module, PyObject* os, PyObject* descriptor) {
    try {
        Ref open = pyapi::global(module, "open");
        Ref mode = pyapi::make_str("w");
        return pyapi::call(open, descriptor, mode);
    } catch (const pyapi::PythonError&) {
        clean_up_keeping_error(os, "close", descriptor);
        throw;
    }
}

}  // namespace

void rewrite(PyObject* module, PyObject* file_path, PyObject* new_lines) {
    Ref os = pyapi::global(module, "os");
    const auto original = replaceable_original(os.get(), file_path);
    if (!original) return write_in_place(module, file_path, new_lines);
    refuse_read_only(os.get(), *original, file_path);
    auto temporary = create_temporary(os.get(), *original);
    if (!temporary) return write_in_place(module, file_path, new_lines);

    try {
        Ref file = open_descriptor(module, os.get(), temporary->descriptor.get());
        pyapi::with_block(file.get(), [&](const Ref& entered) {
            pyapi::call_method(entered, "writelines", new_lines);
            // On disk before it takes the original's place, so that a crash
            // leaves either the old text or the new one.
            pyapi::call_method(entered, "flush");
            Ref descriptor = pyapi::call_method(entered, "fileno");
            return pyapi::call_method(os, "fsync", descriptor);
        });
        pyapi::call_method(os, "replace", temporary->path, original->path);
    } catch (const pyapi::PythonError&) {
        clean_up_keeping_error(os.get(), "remove", temporary->path.get());
        throw;
    }
}

}  // namespace vantorel::installer
