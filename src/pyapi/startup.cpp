// Module start-up shared by both modules: the interpreter version check, the
// module object made once per process and registered in sys.modules, and the
// import statements and function definitions of a module's body.
#include "pyapi/startup.hpp"

#include "core/cpu/kernel_choice.hpp"
#include "core/startup/version_check.hpp"
#include "pyapi/boundary.hpp"

#include <string>

namespace vantorel::pyapi {

namespace {

// Two levels are needed because # stringises its argument unexpanded: the outer macro expands
// PY_MAJOR_VERSION first, so 3 and 11 become "3" "." "11", which the compiler joins into "3.11".
#define VANTOREL_STR2(x) #x
#define VANTOREL_STR(x) VANTOREL_STR2(x)
constexpr const char* compiled_version = VANTOREL_STR(PY_MAJOR_VERSION) "." VANTOREL_STR(PY_MINOR_VERSION);

void check_runtime_version(const char* module_name) {
    const auto warning = core::version_mismatch_warning(compiled_version, Py_GetVersion(), module_name);
    // PyErr_WarnEx returns -1 when the warning filters turn the warning into an exception; check
    // then makes the import fail with it.
    if (warning) check(PyErr_WarnEx(PyExc_RuntimeWarning, warning->c_str(), 1));
}

void register_in_sys_modules(PyObject* module, const char* name) {
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    Ref key = Ref::steal(PyUnicode_FromString(name));
    const int present = check(PyDict_Contains(modules, key.get()));
    // An entry already under this name is left as it is, even if it is another object.
    if (!present) check(PyDict_SetItem(modules, key.get(), module));
}

}  // namespace

// Returns a new reference, or NULL with an exception set. The first call ties the record to the
// current interpreter, and -1 in interpreter_id means that none has been recorded yet.
PyObject* create_module(ModuleRecord& record, PyObject* spec) noexcept {
    return guarded([&]() -> Ref {
        const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
        if (current < 0) throw PythonError{};
        if (record.interpreter_id == -1) {
            record.interpreter_id = current;
        } else if (record.interpreter_id != current) {
            raise(PyExc_ImportError,
                  "Interpreter change detected - this module can only be loaded into one interpreter per process.");
        }
        // A repeated import gets the same object again, which execute_module recognises and
        // accepts without running the body twice.
        if (record.module != nullptr) return Ref::borrow(record.module);
        // As the interpreter's default creation: a module named after the spec; the
        // import machinery then sets __spec__, __loader__, __file__, __package__ and __path__.
        Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
        return Ref::steal(PyModule_NewObject(name.get()));
    });
}

// Returns 0 on success and -1 with an exception set. A different module object is refused once the
// record holds one.
int execute_module(ModuleRecord& record, PyObject* module, void (*body)(PyObject* module)) noexcept {
    if (record.module != nullptr) {
        if (record.module == module) return 0;
        PyErr_Format(PyExc_RuntimeError, "Module '%s' has already been imported. Re-initialisation is not supported.",
                     record.name);
        return -1;
    }
    const int status = guarded_status([&] {
        check_runtime_version(record.name);
        // The record owns this reference. It is set before the body runs and given up again if a
        // later step throws.
        Py_INCREF(module);
        record.module = module;
        register_in_sys_modules(module, record.name);
        body(module);
    });
    if (status < 0) {
        // Emptying the record lets a later import start afresh; interpreter_id stays, so that
        // import must come from the same interpreter.
        Py_CLEAR(record.module);
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_ImportError, "init %s", record.name);
        }
    }
    return status;
}

void choose_kernels_or_refuse() {
    core::chosen_kernel_set();
    if (const char* refusal = core::refused_kernel_setting()) raise(PyExc_ImportError, refusal);
}

// The function object keeps the `definition` pointer, so the entry must outlive it. `module`
// becomes the first argument of each call.
void define_function(PyObject* module, PyMethodDef* definition) {
    Ref module_name = Ref::steal(PyUnicode_FromString(PyModule_GetName(module)));
    Ref function = Ref::steal(PyCMethod_New(definition, module, module_name.get(), nullptr));
    check(PyModule_AddObjectRef(module, definition->ml_name, function.get()));
}

void import_module(PyObject* module, const char* name) {
    Ref key = Ref::steal(PyUnicode_FromString(name));
    // Level 0 makes the import absolute.
    Ref imported =
        Ref::steal(PyImport_ImportModuleLevelObject(key.get(), PyModule_GetDict(module), nullptr, nullptr, 0));
    check(PyModule_AddObjectRef(module, name, imported.get()));
}

void import_from(PyObject* module, const char* module_name, const char* name) {
    Ref key = Ref::steal(PyUnicode_FromString(module_name));
    Ref attribute_name = Ref::steal(PyUnicode_FromString(name));
    // A non-empty fromlist makes the import of "a.b" return b itself, not the top package a.
    Ref fromlist = Ref::steal(PyTuple_Pack(1, attribute_name.get()));
    Ref imported =
        Ref::steal(PyImport_ImportModuleLevelObject(key.get(), PyModule_GetDict(module), nullptr, fromlist.get(), 0));
    PyObject* value = PyObject_GetAttr(imported.get(), attribute_name.get());
    if (value == nullptr) {
        // Only a missing attribute becomes ImportError; any other error from the lookup propagates
        // unchanged.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonError{};
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name %S", attribute_name.get());
        throw PythonError{};
    }
    Ref bound = Ref::steal(value);
    check(PyModule_AddObjectRef(module, name, bound.get()));
}

}  // namespace vantorel::pyapi
