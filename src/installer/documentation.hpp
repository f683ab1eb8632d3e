// The signatures that inspect.signature() reads (`__text_signature__`), and the
// documentation strings of the two block deletions as the host reads them: the
// interpreter hands out as `__doc__` only what follows the "--" line, so the
// three insertions have none.
#pragma once

namespace vantorel::installer::documentation {

inline constexpr const char add_code_after_line[] =
    "add_code_after_line($module, file_path, code_to_add, target_line)\n--\n\n";
inline constexpr const char add_code_after_two_lines[] =
    "add_code_after_two_lines($module, file_path, code_to_add, target_line)\n--\n\n";
inline constexpr const char add_code_after_three_lines[] =
    "add_code_after_three_lines($module, file_path, code_to_add, target_line)\n--\n\n";

inline constexpr const char delete_blocks_from_html_file[] =
    "delete_blocks_from_html_file($module, file_path, start_markers)\n--\n\n"
    "\n"
    "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
    "    until the corresponding closing tag.\n"
    "    \n"
    "    :param file_path: Path to the HTML file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ";

inline constexpr const char delete_blocks_from_js_file[] =
    "delete_blocks_from_js_file($module, file_path, start_markers)\n--\n\n"
    "\n"
    "    Removes all blocks of code in a file starting with any marker in start_markers until the next closing brace.\n"
    "    \n"
    "    :param file_path: Path to the JavaScript file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ";

}  // namespace vantorel::installer::documentation
