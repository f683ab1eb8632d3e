// The three insertion operations: a block right after the first line that holds
// an anchor. A missing anchor and every ordinary error end up as one line on
// standard output; only errors outside `Exception` (an interrupt, an exit)
// reach the caller.
#include "installer/functions.hpp"

#include "core/text/line_editing.hpp"
#include "installer/signatures.hpp"
#include "installer/text_file.hpp"
#include "pyapi/call.hpp"
#include "pyapi/lookup.hpp"
#include "pyapi/ops.hpp"
#include "pyapi/pending_error.hpp"

#include <optional>

namespace vantorel::installer {

using core::Placement;
using pyapi::Ref;

namespace {

// print(text) through the print the module's code would find.
void print_line(PyObject* module, PyObject* text) {
    Ref print = pyapi::global(module, "print");
    pyapi::call(print, text);
}

// The first line for which `target_line in line` holds. The test runs on every
// line, as the loop it mirrors evaluates it before looking at `found`.
std::optional<std::size_t> anchor_line(PyObject* lines, PyObject* target_line) {
    if (PyUnicode_CheckExact(target_line) && all_exact_str(lines)) {
        // Substring tests between exact strs run no Python code: done natively.
        return core::first_line_containing(utf8_lines(lines), utf8_of(target_line));
    }
    std::optional<std::size_t> found;
    const Py_ssize_t count = PyList_GET_SIZE(lines);
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (pyapi::contains(PyList_GET_ITEM(lines, i), target_line) && !found) {
            found = static_cast<std::size_t>(i);
        }
    }
    return found;
}

// The anchor line as `add_code_after_line` writes it: line.rstrip('\n') when it
// ends with a line break.
Ref anchor_line_without_break(PyObject* line) {
    Ref line_feed = pyapi::make_str("\n");
    Ref ends_with_break = pyapi::call_method(line, "endswith", line_feed);
    if (!pyapi::truth(ends_with_break.get())) return Ref::borrow(line);
    return pyapi::call_method(line, "rstrip", line_feed);
}

void insert_block(PyObject* module, PyObject* file_path, PyObject* code_to_add, PyObject* target_line,
                  Placement placement) {
    Ref lines = read_lines(module, file_path);
    const auto anchor_index = anchor_line(lines.get(), target_line);
    if (!anchor_index) {
        Ref empty = pyapi::make_str("");
        Ref quoted = Ref::steal(PyObject_Format(target_line, empty.get()));
        Ref message =
            Ref::steal(PyUnicode_FromFormat("Target line '%U' not found in file. Code not added.", quoted.get()));
        print_line(module, message.get());
        return;
    }
    Ref new_lines = pyapi::new_list();
    const auto line_count = static_cast<std::size_t>(PyList_GET_SIZE(lines.get()));
    for (const core::Piece& piece : core::insertion_layout(line_count, *anchor_index, placement)) {
        switch (piece.source) {
            case core::Piece::Source::line:
                pyapi::append(new_lines.get(), PyList_GET_ITEM(lines.get(), piece.index));
                break;
            case core::Piece::Source::line_without_line_feeds: {
                Ref stripped = anchor_line_without_break(PyList_GET_ITEM(lines.get(), piece.index));
                pyapi::append(new_lines.get(), stripped.get());
                break;
            }
            case core::Piece::Source::block: pyapi::append(new_lines.get(), code_to_add); break;
        }
    }
    rewrite(module, file_path, new_lines.get());
}

// `except Exception as error: print(f"An error occurred: {error}")`.
void report_error(PyObject* module) {
    pyapi::PendingError error;
    try {
        Ref empty = pyapi::make_str("");
        Ref text = Ref::steal(PyObject_Format(error.exception(), empty.get()));
        Ref message = Ref::steal(PyUnicode_FromFormat("An error occurred: %U", text.get()));
        print_line(module, message.get());
    } catch (const pyapi::PythonError&) {
        // A failure while reporting carries the reported error as its context.
        pyapi::PendingError failure;
        PyException_SetContext(failure.exception(), error.release());
        failure.restore();
        throw;
    }
}

Ref insertion(PyObject* module, const signatures::InsertionArguments& args, Placement placement) {
    try {
        insert_block(module, args.file_path, args.code_to_add, args.target_line, placement);
    } catch (const pyapi::PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        report_error(module);
    }
    return Ref::borrow(Py_None);
}

}  // namespace

Ref add_code_after_line(PyObject* module, const signatures::AfterLineArguments& args) {
    return insertion(module, args, Placement::after_line);
}
Ref add_code_after_two_lines(PyObject* module, const signatures::AfterTwoLinesArguments& args) {
    return insertion(module, args, Placement::after_two_lines);
}
// With one or two lines after the anchor line, the lines that exist are copied
// (see core::insertion_layout).
Ref add_code_after_three_lines(PyObject* module, const signatures::AfterThreeLinesArguments& args) {
    return insertion(module, args, Placement::after_three_lines);
}

}  // namespace vantorel::installer
