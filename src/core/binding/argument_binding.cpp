/*
 * Turns a call's argument counts and resolved keyword positions into either one source index per
 * parameter or the first failure found. Too many positional arguments are refused first, then a
 * parameter left without a value, and only then a bad keyword, so a call with both of the last two
 * reports the missing parameter. A failed plan carries no sources.
 */
#include "core/binding/argument_binding.hpp"

namespace vantorel::core {

BindingPlan plan_binding(std::size_t parameter_count, std::size_t positional_count,
                         const std::vector<long>& keyword_targets) {
    BindingPlan plan;
    if (positional_count > parameter_count) {
        plan.failure = BindingFailure::positional_count;
        plan.count = positional_count;
        return plan;
    }
    if (keyword_targets.empty()) {
        if (positional_count < parameter_count) {
            plan.failure = BindingFailure::positional_count;
            plan.count = positional_count;
            return plan;
        }
        plan.sources.resize(parameter_count);
        for (std::size_t i = 0; i < parameter_count; ++i) plan.sources[i] = i;
        return plan;
    }

    plan.sources.resize(parameter_count);
    for (std::size_t i = 0; i < positional_count; ++i) plan.sources[i] = i;
    std::size_t keywords_used = 0;
    for (std::size_t param = positional_count; param < parameter_count; ++param) {
        bool found = false;
        for (std::size_t k = 0; k < keyword_targets.size(); ++k) {
            if (keyword_targets[k] == static_cast<long>(param)) {
                plan.sources[param] = positional_count + k;
                found = true;
                ++keywords_used;
                break;
            }
        }
        if (!found) {
            // The first missing parameter fails; nothing after it is examined.
            plan.failure = BindingFailure::positional_count;
            // Parameters already filled by keyword count too: with 3 parameters, 1 positional and
            // a keyword for position 1, position 2 is missing and the count is 2.
            plan.count = param;
            plan.sources.clear();
            return plan;
        }
    }
    // Every parameter has its source by now, so unequal counts mean some keyword filled none.
    if (keywords_used == keyword_targets.size()) return plan;

    for (std::size_t k = 0; k < keyword_targets.size(); ++k) {
        const long target = keyword_targets[k];
        BindingFailure failure = BindingFailure::none;
        // This marker is negative too, so it must be tested before the general case below.
        if (target == keyword_not_a_string) {
            failure = BindingFailure::keyword_not_string;
        } else if (target < 0) {
            failure = BindingFailure::unexpected_keyword;
        } else if (static_cast<std::size_t>(target) < positional_count) {
            // With 3 parameters, 2 positional and targets {2, 0}, keyword 0 passes and keyword 1
            // fails here, giving keyword_index 1.
            failure = BindingFailure::multiple_values;
        }
        if (failure != BindingFailure::none) {
            plan.failure = failure;
            plan.keyword_index = k;
            plan.sources.clear();
            return plan;
        }
    }
    // Unreachable for well-formed calls (the interpreter refuses duplicate
    // keywords before the call): treat the surplus as an unexpected keyword.
    plan.failure = BindingFailure::unexpected_keyword;
    plan.keyword_index = keyword_targets.size() - 1;
    plan.sources.clear();
    return plan;
}

}  // namespace vantorel::core
