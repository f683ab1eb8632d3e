// The two block deletions: every block that starts at a line holding a start
// marker and runs until its div tags (page) or braces (script) balance again.
// Nothing is caught here: every error reaches the caller.
#include "installer/functions.hpp"

#include "core/text/line_editing.hpp"
#include "installer/signatures.hpp"
#include "installer/text_file.hpp"
#include "pyapi/iteration.hpp"
#include "pyapi/ops.hpp"

#include <optional>
#include <vector>

namespace vantorel::installer {

using pyapi::Ref;

namespace {

// The markers taken once for the whole pass, when that is provably the same as
// iterating them afresh for every line: a list or tuple of exact strs, whose
// substring tests run no Python code that could change it.
std::optional<std::vector<std::string>> fixed_markers(PyObject* start_markers) {
    if (!PyList_CheckExact(start_markers) && !PyTuple_CheckExact(start_markers)) return std::nullopt;
    std::vector<std::string> markers;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(start_markers);
    PyObject** items = PySequence_Fast_ITEMS(start_markers);
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (!PyUnicode_CheckExact(items[i])) return std::nullopt;
        markers.push_back(utf8_of(items[i]));
    }
    return markers;
}

// `any(marker in line for marker in start_markers)`: a fresh iteration, stopping at the first hit.
bool holds_start_marker(PyObject* line, PyObject* start_markers) {
    bool found = false;
    pyapi::for_each(start_markers, [&](const Ref& marker) {
        found = pyapi::contains(line, marker.get());
        return !found;
    });
    return found;
}

void delete_blocks(PyObject* module, PyObject* file_path, PyObject* start_markers, core::BlockTokens tokens) {
    Ref lines = read_lines(module, file_path);
    const auto markers = all_exact_str(lines.get()) ? fixed_markers(start_markers) : std::nullopt;
    core::BlockScanner scanner(tokens);
    Ref new_lines = pyapi::new_list();
    const Py_ssize_t count = PyList_GET_SIZE(lines.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* line = PyList_GET_ITEM(lines.get(), i);
        const std::string text = utf8_of(line);
        const bool starts_block =
            markers ? core::holds_any_marker(text, *markers) : holds_start_marker(line, start_markers);
        if (scanner.keeps(text, starts_block)) pyapi::append(new_lines.get(), line);
    }
    rewrite(module, file_path, new_lines.get());
}

}  // namespace

Ref delete_blocks_from_html_file(PyObject* module, const signatures::HtmlDeletionArguments& args) {
    delete_blocks(module, args.file_path, args.start_markers, core::div_tags);
    return Ref::borrow(Py_None);
}

Ref delete_blocks_from_js_file(PyObject* module, const signatures::ScriptDeletionArguments& args) {
    delete_blocks(module, args.file_path, args.start_markers, core::braces);
    return Ref::borrow(Py_None);
}

}  // namespace vantorel::installer
