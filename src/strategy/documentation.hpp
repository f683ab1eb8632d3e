// The signatures that inspect.signature() reads (`__text_signature__`). The functions
// carry no documentation text: after the "--" line there is nothing, so `__doc__` is None.
#pragma once

namespace vantorel::strategy::documentation {

inline constexpr const char scan_n_numbers[] =
    "scan_n_numbers($module, casino, table, currency, balance, initial_balance, version, scan_times, categories, "
    "just_start)\n--\n\n";
inline constexpr const char read_data_from_file[] = "read_data_from_file($module, file_path, /)\n--\n\n";
inline constexpr const char process_data[] = "process_data($module, data, /)\n--\n\n";
inline constexpr const char Vantorel_Strategy[] =
    "Vantorel_Strategy($module, casino, table, currency, base_unit, initial_balance, goal, max_loss, number, "
    "to_addr, version, liveStats)\n--\n\n";
inline constexpr const char Vantorel_Simulator[] =
    "Vantorel_Simulator($module, base_unit, initial_balance, goal, max_loss)\n--\n\n";
inline constexpr const char Vantorel_Percentage[] =
    "Vantorel_Percentage($module, base_unit, initial_balance, goal, max_loss)\n--\n\n";
inline constexpr const char Vantorel_Optimal_Base_Unit[] =
    "Vantorel_Optimal_Base_Unit($module, casino, table, currency, initial_balance, goal, max_loss)\n--\n\n";

}  // namespace vantorel::strategy::documentation
