// The documentation strings of the two block deletions as the host reads them
// (`__doc__`): what follows the "--" line of the text signature, which is made
// from the parameter list (signatures.hpp). The three insertions have none.
#pragma once

namespace vantorel::installer::documentation {

inline constexpr char delete_blocks_from_html_file[] =
    "\n"
    "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
    "    until the corresponding closing tag.\n"
    "    \n"
    "    :param file_path: Path to the HTML file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ";

inline constexpr char delete_blocks_from_js_file[] =
    "\n"
    "    Removes all blocks of code in a file starting with any marker in start_markers until the next closing brace.\n"
    "    \n"
    "    :param file_path: Path to the JavaScript file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ";

}  // namespace vantorel::installer::documentation
