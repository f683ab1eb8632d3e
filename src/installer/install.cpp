// The install that runs as the module body: the module's names bound as the
// Python body binds them, then, under the install lock, each of the four
// insertions the host's page and script do not hold yet.
#include "installer/install.hpp"

#include "core/text/line_editing.hpp"
#include "installer/install_lock.hpp"
#include "installer/temporary_files.hpp"
#include "installer/text_blocks.hpp"
#include "installer/text_file.hpp"
#include "pyapi/call.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"

namespace vantorel::installer {

using core::Placement;
using pyapi::Ref;

namespace {

void bind_name(PyObject* module, const char* name, const Ref& value) {
    pyapi::check(PyModule_AddObjectRef(module, name, value.get()));
}

// getattr(sys, '_MEIPASS', default): only a missing attribute gives the default.
Ref meipass_or(PyObject* sys, const Ref& fallback) {
    PyObject* value = PyObject_GetAttrString(sys, "_MEIPASS");
    if (value != nullptr) return Ref::steal(value);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw pyapi::PythonError{};
    PyErr_Clear();
    return fallback;
}

// The host folder: a frozen host names it in sys._MEIPASS, otherwise the host
// files lie beside this module.
Ref host_folder(PyObject* module) {
    Ref os = pyapi::global(module, "os");
    Ref sys = pyapi::global(module, "sys");
    Ref path_module = pyapi::attribute(os, "path");
    Ref own_file = pyapi::global(module, "__file__");
    Ref absolute = pyapi::call_method(path_module, "abspath", own_file);
    Ref module_folder = pyapi::call_method(path_module, "dirname", absolute);
    return meipass_or(sys.get(), module_folder);
}

Ref joined_path(PyObject* module, const char* folder_name, const char* file_name) {
    Ref os = pyapi::global(module, "os");
    Ref path_module = pyapi::attribute(os, "path");
    Ref folder = pyapi::global(module, folder_name);
    Ref name = pyapi::make_str(file_name);
    return pyapi::call_method(path_module, "join", folder, name);
}

struct Step {
    const char* operation;
    const char* file_path;
    const char* block;
    const char* anchor;
    Placement placement;
};

constexpr Step steps[] = {
    {"add_code_after_line", "file_path_html", "code1", text_blocks::anchor1, Placement::after_line},
    {"add_code_after_two_lines", "file_path_html", "code2", text_blocks::anchor2, Placement::after_two_lines},
    {"add_code_after_line", "file_path_js", "code3", text_blocks::anchor3, Placement::after_line},
    {"add_code_after_three_lines", "file_path_js", "code4", text_blocks::anchor4, Placement::after_three_lines},
};

// Whether an earlier install (this process's or another's) already put the block
// in place. A file that cannot be read counts as not patched: the step itself
// then reports the problem.
bool already_installed(PyObject* module, PyObject* file_path, PyObject* block, const char* anchor,
                       Placement placement) {
    if (!PyUnicode_Check(block)) return false;
    try {
        Ref lines = read_lines(module, file_path);
        return core::block_already_placed(utf8_lines(lines.get()), utf8_of(block), anchor, placement);
    } catch (const pyapi::PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        PyErr_Clear();
        return false;
    }
}

}  // namespace

void install(PyObject* module) {
    bind_name(module, "code1", pyapi::make_str(text_blocks::code1));
    bind_name(module, "code2", pyapi::make_str(text_blocks::code2));
    bind_name(module, "code3", pyapi::make_str(text_blocks::code3));
    bind_name(module, "code4", pyapi::make_str(text_blocks::code4));
    bind_name(module, "base_path", host_folder(module));
    bind_name(module, "file_path_html", joined_path(module, "base_path", "index.html"));
    bind_name(module, "file_path_js", joined_path(module, "base_path", "scripts.js"));

    // From the first check to the last write no other install runs on these
    // files, so that installs at once give the files of one.
    Ref base_path = pyapi::global(module, "base_path");
    InstallLock lock(module, base_path.get());
    if (lock.held()) remove_stale_temporaries(module, base_path.get());
    for (const Step& step : steps) {
        Ref file_path = pyapi::global(module, step.file_path);
        Ref block = pyapi::global(module, step.block);
        // A host that imports the module at every start must not get the blocks twice.
        if (already_installed(module, file_path.get(), block.get(), step.anchor, step.placement)) continue;
        Ref operation = pyapi::global(module, step.operation);
        Ref anchor = pyapi::make_str(step.anchor);
        pyapi::call(operation, file_path, block, anchor);
    }
}

}  // namespace vantorel::installer
