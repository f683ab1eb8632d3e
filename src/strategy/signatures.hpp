// Parameter names of the strategy module's functions that bind by position or keyword.
#pragma once

#include "pyapi/binding.hpp"

namespace vantorel::strategy::signatures {

inline const pyapi::Parameters<9> scan_n_numbers{
    "scan_n_numbers",
    {"casino", "table", "currency", "balance", "initial_balance", "version", "scan_times", "categories",
     "just_start"}};
inline const pyapi::Parameters<11> Vantorel_Strategy{
    "Vantorel_Strategy",
    {"casino", "table", "currency", "base_unit", "initial_balance", "goal", "max_loss", "number", "to_addr",
     "version", "liveStats"}};
inline const pyapi::Parameters<4> Vantorel_Simulator{"Vantorel_Simulator",
                                                     {"base_unit", "initial_balance", "goal", "max_loss"}};
inline const pyapi::Parameters<4> Vantorel_Percentage{"Vantorel_Percentage",
                                                      {"base_unit", "initial_balance", "goal", "max_loss"}};
inline const pyapi::Parameters<6> Vantorel_Optimal_Base_Unit{
    "Vantorel_Optimal_Base_Unit", {"casino", "table", "currency", "initial_balance", "goal", "max_loss"}};

}  // namespace vantorel::strategy::signatures
