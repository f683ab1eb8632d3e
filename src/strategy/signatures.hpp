// The arguments of the strategy module's functions that bind by position or
// keyword: one borrowed member per parameter, in parameter order, beside the
// parameter names the binding errors and keyword calls use.
#pragma once

#include "pyapi/binding.hpp"

namespace vantorel::strategy::signatures {

struct ObservationArguments {
    PyObject* casino;
    PyObject* table;
    PyObject* currency;
    PyObject* balance;
    PyObject* initial_balance;
    PyObject* version;
    PyObject* scan_times;
    PyObject* categories;
    PyObject* just_start;
    static constexpr pyapi::Signature<9> signature{"scan_n_numbers",
                                                   {"casino", "table", "currency", "balance", "initial_balance",
                                                    "version", "scan_times", "categories", "just_start"}};
};

struct LiveRunArguments {
    PyObject* casino;
    PyObject* table;
    PyObject* currency;
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    PyObject* number;
    PyObject* to_addr;
    PyObject* version;
    PyObject* liveStats;
    static constexpr pyapi::Signature<11> signature{"Vantorel_Strategy",
                                                    {"casino", "table", "currency", "base_unit", "initial_balance",
                                                     "goal", "max_loss", "number", "to_addr", "version", "liveStats"}};
};

// The four money values of a simulated run, shared by the simulator and the estimate.
struct RunArguments {
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    static constexpr std::array<const char*, 4> names{"base_unit", "initial_balance", "goal", "max_loss"};
};
inline constexpr char simulator_name[] = "Vantorel_Simulator";
inline constexpr char percentage_name[] = "Vantorel_Percentage";
using SimulatorArguments = pyapi::NamedArguments<RunArguments, simulator_name>;
using PercentageArguments = pyapi::NamedArguments<RunArguments, percentage_name>;

struct BaseUnitSearchArguments {
    PyObject* casino;
    PyObject* table;
    PyObject* currency;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
    static constexpr pyapi::Signature<6> signature{
        "Vantorel_Optimal_Base_Unit", {"casino", "table", "currency", "initial_balance", "goal", "max_loss"}};
};

}  // namespace vantorel::strategy::signatures
