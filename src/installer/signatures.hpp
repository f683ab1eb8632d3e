// The arguments of the installer module's five text operations: one borrowed
// member per parameter, in parameter order, beside the parameter names.
#pragma once

#include "pyapi/binding.hpp"

namespace vantorel::installer::signatures {

// Keep members and names in the same order. A new parameter needs a member, a name and a larger
// array size: a size raised without its name would compile and leave a null pointer at the end.
struct InsertionArguments {
    PyObject* file_path;
    PyObject* code_to_add;
    PyObject* target_line;
    static constexpr std::array<const char*, 3> names{"file_path", "code_to_add", "target_line"};
};
// Named arrays, because a string literal cannot be a template argument. Each array makes
// NamedArguments a distinct type, although the three insertions share one struct.
inline constexpr char after_line_name[] = "add_code_after_line";
inline constexpr char after_two_lines_name[] = "add_code_after_two_lines";
inline constexpr char after_three_lines_name[] = "add_code_after_three_lines";
using AfterLineArguments = pyapi::NamedArguments<InsertionArguments, after_line_name>;
using AfterTwoLinesArguments = pyapi::NamedArguments<InsertionArguments, after_two_lines_name>;
using AfterThreeLinesArguments = pyapi::NamedArguments<InsertionArguments, after_three_lines_name>;

// Shared by both deletions, so a change here alters the HTML and the script signature together.
struct DeletionArguments {
    PyObject* file_path;
    PyObject* start_markers;
    static constexpr std::array<const char*, 2> names{"file_path", "start_markers"};
};
inline constexpr char html_deletion_name[] = "delete_blocks_from_html_file";
inline constexpr char script_deletion_name[] = "delete_blocks_from_js_file";
using HtmlDeletionArguments = pyapi::NamedArguments<DeletionArguments, html_deletion_name>;
using ScriptDeletionArguments = pyapi::NamedArguments<DeletionArguments, script_deletion_name>;

}  // namespace vantorel::installer::signatures
