// The rewrite's temporary files: their names, and the removal of those a
// crashed writer left behind.
#include "installer/temporary_files.hpp"

#include "installer/text_file.hpp"

#include "pyapi/call.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"

#include <chrono>
#include <string>

namespace vantorel::installer {

using pyapi::Ref;

namespace {

// Empty text fails, so a name with a missing token or number is rejected.
bool all_of(std::string_view text, bool (*accepted)(char)) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!accepted(c)) return false;
    }
    return true;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// ".index.html.<hex>.<n>.tmp" or ".scripts.js.<hex>.<n>.tmp", the names of earlier versions.
bool is_earlier_temporary_name(std::string_view name) {
    // For ".index.html.3fa.12.tmp", rest becomes "3fa.12", which splits into the token "3fa" and
    // the number "12".
    for (std::string_view file : {std::string_view(".index.html."), std::string_view(".scripts.js.")}) {
        if (name.substr(0, file.size()) != file) continue;
        std::string_view rest = name.substr(file.size());
        const std::string_view suffix = ".tmp";
        if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix) return false;
        rest.remove_suffix(suffix.size());
        // Splitting at the first dot leaves any further dot in the number, where the digit test
        // refuses it.
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos) return false;
        const std::string_view token = rest.substr(0, dot);
        return token.size() <= 16 && all_of(token, is_hex_digit) && all_of(rest.substr(dot + 1), is_decimal_digit);
    }
    return false;
}

// An entry of os.listdir as bytes of its name: str (ASCII names are all that
// can match) or bytes.
std::string name_bytes(PyObject* entry) {
    if (PyBytes_Check(entry))
        return std::string(PyBytes_AS_STRING(entry), static_cast<std::size_t>(PyBytes_GET_SIZE(entry)));
    if (!PyUnicode_Check(entry)) return {};
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(entry, &size);
    if (data == nullptr) {
        PyErr_Clear();  // a name with lone surrogates is none of ours
        return {};
    }
    return std::string(data, static_cast<std::size_t>(size));
}

// Wall-clock time, since it is compared with st_mtime.
double seconds_since_epoch() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool is_own_temporary_name(std::string_view name) {
    const std::string_view prefix = temporary_prefix;
    const std::string_view suffix = temporary_suffix;
    // 10 + 16 + 4 = 30 characters exactly, which also keeps the substr calls below in range.
    if (name.size() != prefix.size() + 16 + suffix.size()) return false;
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
    return all_of(name.substr(prefix.size(), 16), is_hex_digit);
}

void remove_stale_temporaries(PyObject* module, PyObject* folder) {
    Ref os = pyapi::global(module, "os");
    Ref path_module = pyapi::attribute(os, "path");
    Ref entries = os_call_or_empty(os.get(), "listdir", folder);
    if (!entries || !PyList_Check(entries.get())) return;
    const double now = seconds_since_epoch();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries.get()); ++i) {
        PyObject* entry = PyList_GET_ITEM(entries.get(), i);
        const std::string name = name_bytes(entry);
        if (!is_own_temporary_name(name) && !is_earlier_temporary_name(name)) continue;
        Ref path = pyapi::call_method(path_module, "join", folder, entry);
        // lstat: a symbolic link of that name is not a file of ours.
        Ref status = os_call_or_empty(os.get(), "lstat", path);
        // The entry may have vanished since listdir.
        if (!status) continue;
        Ref mode = pyapi::attribute(status, "st_mode");
        Ref written = pyapi::attribute(status, "st_mtime");
        const long long mode_bits = PyLong_AsLongLong(mode.get());
        const double written_at = PyFloat_AsDouble(written.get());
        // -1 can be a real value, so only the error indicator tells a failed conversion.
        if (PyErr_Occurred()) throw pyapi::PythonError{};
        // The mask keeps the file type: 0100644 gives 0100000, a regular file. An age of exactly
        // 3600 seconds, or a write time in the future, keeps the file.
        if ((mode_bits & 0170000) != 0100000 || !(now - written_at > stale_after_seconds)) continue;
        os_call_or_empty(os.get(), "remove", path);
    }
}

}  // namespace vantorel::installer
