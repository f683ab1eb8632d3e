// Binding of positional and keyword arguments to a fixed list of required
// parameters, following the interpreter's rules for extension functions, so
// that both modules refuse a wrong call with the same texts and counts.
// Plain C++: keywords arrive already resolved to parameter positions.
#pragma once

#include <cstddef>
#include <vector>

namespace vantorel::core {

// What a keyword names, as resolved by the caller.
inline constexpr long keyword_not_a_string = -2;
inline constexpr long keyword_names_no_parameter = -1;

enum class BindingFailure {
    none,
    positional_count,    // "takes exactly N positional arguments (count given)"
    keyword_not_string,  // "keywords must be strings"
    unexpected_keyword,  // "got an unexpected keyword argument '...'"
    multiple_values,     // "got multiple values for keyword argument '...'"
};

struct BindingPlan {
    BindingFailure failure = BindingFailure::none;
    std::size_t count = 0;          // the count of a positional_count failure
    std::size_t keyword_index = 0;  // the offending keyword of the keyword failures
    // For each parameter: its source, an index into the positional arguments
    // (below positional_count) or positional_count + the keyword's index.
    std::vector<std::size_t> sources;
};

// keyword_targets[k] is the parameter position named by keyword k, or one of the
// two markers above.
BindingPlan plan_binding(std::size_t parameter_count, std::size_t positional_count,
                         const std::vector<long>& keyword_targets);

}  // namespace vantorel::core
