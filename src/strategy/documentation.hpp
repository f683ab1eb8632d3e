// The text signatures of the two functions of one positional argument, which
// inspect.signature() reads (`__text_signature__`); those of the functions
// that bind by keyword are made from their parameter lists
// (signatures.hpp). No function carries documentation text: after the "--"
// line there is nothing, so `__doc__` is None.
#pragma once

namespace vantorel::strategy::documentation {

inline constexpr const char read_data_from_file[] = "read_data_from_file($module, file_path, /)\n--\n\n";
inline constexpr const char process_data[] = "process_data($module, data, /)\n--\n\n";

}  // namespace vantorel::strategy::documentation
