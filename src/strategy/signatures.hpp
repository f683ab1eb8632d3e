// The parameter lists of the strategy module's functions that bind by position
// or keyword, each written once: the struct of borrowed arguments (one member
// per parameter, in parameter order), the names that the binding errors and
// keyword calls use, and the text signature (pyapi::text_signature) all come
// from the one list.
#pragma once

#include "pyapi/binding.hpp"

namespace vantorel::strategy::signatures {

#define VANTOREL_OBSERVATION_PARAMETERS(X) \
    X(casino) X(table) X(currency) X(balance) X(initial_balance) X(version) X(scan_times) X(categories) X(just_start)
struct ObservationArguments {
    VANTOREL_OBSERVATION_PARAMETERS(VANTOREL_PYAPI_MEMBER)
    static constexpr std::array names{VANTOREL_OBSERVATION_PARAMETERS(VANTOREL_PYAPI_NAME)};
    static constexpr pyapi::Signature<names.size()> signature{"scan_n_numbers", names};
};
#undef VANTOREL_OBSERVATION_PARAMETERS

#define VANTOREL_LIVE_RUN_PARAMETERS(X) \
    X(casino)                           \
    X(table)                            \
    X(currency) X(base_unit) X(initial_balance) X(goal) X(max_loss) X(number) X(to_addr) X(version) X(liveStats)
struct LiveRunArguments {
    VANTOREL_LIVE_RUN_PARAMETERS(VANTOREL_PYAPI_MEMBER)
    static constexpr std::array names{VANTOREL_LIVE_RUN_PARAMETERS(VANTOREL_PYAPI_NAME)};
    static constexpr pyapi::Signature<names.size()> signature{"Vantorel_Strategy", names};
};
#undef VANTOREL_LIVE_RUN_PARAMETERS

// The four money values of a simulated run, shared by the simulator and the estimate.
#define VANTOREL_RUN_PARAMETERS(X) X(base_unit) X(initial_balance) X(goal) X(max_loss)
struct RunArguments {
    VANTOREL_RUN_PARAMETERS(VANTOREL_PYAPI_MEMBER)
    static constexpr std::array names{VANTOREL_RUN_PARAMETERS(VANTOREL_PYAPI_NAME)};
};
#undef VANTOREL_RUN_PARAMETERS
inline constexpr char simulator_name[] = "Vantorel_Simulator";
inline constexpr char percentage_name[] = "Vantorel_Percentage";
using SimulatorArguments = pyapi::NamedArguments<RunArguments, simulator_name>;
using PercentageArguments = pyapi::NamedArguments<RunArguments, percentage_name>;

#define VANTOREL_BASE_UNIT_SEARCH_PARAMETERS(X) X(casino) X(table) X(currency) X(initial_balance) X(goal) X(max_loss)
struct BaseUnitSearchArguments {
    VANTOREL_BASE_UNIT_SEARCH_PARAMETERS(VANTOREL_PYAPI_MEMBER)
    static constexpr std::array names{VANTOREL_BASE_UNIT_SEARCH_PARAMETERS(VANTOREL_PYAPI_NAME)};
    static constexpr pyapi::Signature<names.size()> signature{"Vantorel_Optimal_Base_Unit", names};
};
#undef VANTOREL_BASE_UNIT_SEARCH_PARAMETERS

}  // namespace vantorel::strategy::signatures
