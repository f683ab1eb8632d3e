// Parameter names of the installer module's five text operations.
#pragma once

#include "pyapi/binding.hpp"

namespace vantorel::installer::signatures {

inline const pyapi::Parameters<3> add_code_after_line{"add_code_after_line",
                                                      {"file_path", "code_to_add", "target_line"}};
inline const pyapi::Parameters<3> add_code_after_two_lines{"add_code_after_two_lines",
                                                           {"file_path", "code_to_add", "target_line"}};
inline const pyapi::Parameters<3> add_code_after_three_lines{"add_code_after_three_lines",
                                                             {"file_path", "code_to_add", "target_line"}};
inline const pyapi::Parameters<2> delete_blocks_from_html_file{"delete_blocks_from_html_file",
                                                               {"file_path", "start_markers"}};
inline const pyapi::Parameters<2> delete_blocks_from_js_file{"delete_blocks_from_js_file",
                                                             {"file_path", "start_markers"}};

}  // namespace vantorel::installer::signatures
