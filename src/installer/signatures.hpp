// The parameter lists of the installer module's five text operations, each
// written once: the struct of borrowed arguments (one member per parameter, in
// parameter order), the parameter names and the text signature
// (pyapi::text_signature) all come from the one list.
#pragma once

#include "pyapi/binding.hpp"

namespace vantorel::installer::signatures {

#define VANTOREL_INSERTION_PARAMETERS(X) X(file_path) X(code_to_add) X(target_line)
struct InsertionArguments {
    VANTOREL_INSERTION_PARAMETERS(VANTOREL_PYAPI_MEMBER)
    static constexpr std::array names{VANTOREL_INSERTION_PARAMETERS(VANTOREL_PYAPI_NAME)};
};
#undef VANTOREL_INSERTION_PARAMETERS
inline constexpr char after_line_name[] = "add_code_after_line";
inline constexpr char after_two_lines_name[] = "add_code_after_two_lines";
inline constexpr char after_three_lines_name[] = "add_code_after_three_lines";
using AfterLineArguments = pyapi::NamedArguments<InsertionArguments, after_line_name>;
using AfterTwoLinesArguments = pyapi::NamedArguments<InsertionArguments, after_two_lines_name>;
using AfterThreeLinesArguments = pyapi::NamedArguments<InsertionArguments, after_three_lines_name>;

#define VANTOREL_DELETION_PARAMETERS(X) X(file_path) X(start_markers)
struct DeletionArguments {
    VANTOREL_DELETION_PARAMETERS(VANTOREL_PYAPI_MEMBER)
    static constexpr std::array names{VANTOREL_DELETION_PARAMETERS(VANTOREL_PYAPI_NAME)};
};
#undef VANTOREL_DELETION_PARAMETERS
inline constexpr char html_deletion_name[] = "delete_blocks_from_html_file";
inline constexpr char script_deletion_name[] = "delete_blocks_from_js_file";
using HtmlDeletionArguments = pyapi::NamedArguments<DeletionArguments, html_deletion_name>;
using ScriptDeletionArguments = pyapi::NamedArguments<DeletionArguments, script_deletion_name>;

}  // namespace vantorel::installer::signatures
