// read_data_from_file, process_data and the form hand-over of a fresh run.
#include "strategy/form_input.hpp"

#include "pyapi/call.hpp"
#include "pyapi/context.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/statements.hpp"
#include "strategy/functions.hpp"

namespace vantorel::strategy {

using pyapi::Ref;

namespace {

// os.path.join(first, second), with `os` taken from the namespace.
Ref join_path(PyObject* module, PyObject* first, PyObject* second) {
    Ref os = pyapi::global(module, "os");
    Ref path = pyapi::attribute(os, "path");
    return pyapi::call_method(path, "join", first, second);
}

Ref open_file(PyObject* module, PyObject* file_path, const char* mode) {
    Ref open = pyapi::global(module, "open");
    return pyapi::call(open, file_path, pyapi::make_str(mode));
}

}  // namespace

Ref read_data_from_file(PyObject* module, PyObject* file_path) {
    Ref os = pyapi::global(module, "os");
    Ref status = pyapi::call_method(os, "stat", file_path);
    Ref size = pyapi::attribute(status, "st_size");
    if (pyapi::condition(size.get(), pyapi::make_int(0).get(), Py_EQ)) return Ref::borrow(Py_None);
    Ref file = open_file(module, file_path, "r");
    return pyapi::with_block(file.get(), [&](const Ref& opened) {
        Ref json = pyapi::global(module, "json");
        return pyapi::call_method(json, "load", opened);
    });
}

Ref process_data(PyObject*, PyObject* data) {
    Ref splits = pyapi::call_method(data, "get", pyapi::make_str("Vantorel_input"));
    Ref scan_times = pyapi::call_method(data, "get", pyapi::make_str("wait_vantorel"));
    return Ref::steal(PyTuple_Pack(2, splits.get(), scan_times.get()));
}

Ref obtain_form_data(PyObject* module) {
    Ref os = pyapi::global(module, "os");
    Ref appdata = pyapi::call_method(os, "getenv", pyapi::make_str("APPDATA"));
    Ref user_data_path = join_path(module, appdata.get(), pyapi::make_str("Zephalon_Roulette").get());
    {
        Ref makedirs = pyapi::attribute(pyapi::global(module, "os"), "makedirs");
        pyapi::call_with_keyword(makedirs.get(), {user_data_path.get()}, "exist_ok", Py_True);
    }
    Ref file_path = join_path(module, user_data_path.get(), pyapi::make_str("form_data.txt").get());

    Ref data = pyapi::call(pyapi::global(module, "read_data_from_file"), file_path);
    // Each saved form serves one run: the file is emptied right after the first read.
    Ref emptied = open_file(module, file_path.get(), "w");
    pyapi::with_block(emptied.get(), [](const Ref&) { return Ref::borrow(Py_None); });

    // An empty file means the host has not saved the form yet: poll it, pausing
    // between reads so that the wait does not keep a processor busy.
    Ref poll_pause = pyapi::make_float(0.1);
    while (pyapi::condition(data.get(), Py_None, Py_EQ)) {
        pyapi::call_method(pyapi::global(module, "time"), "sleep", poll_pause);
        data = pyapi::call(pyapi::global(module, "read_data_from_file"), file_path);
    }
    return data;
}

}  // namespace vantorel::strategy
