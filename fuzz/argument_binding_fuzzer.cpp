// Fuzzes the binding plan of required parameters against a model written the
// way the interpreter states its rules: a dictionary of keywords, consumed
// parameter by parameter, then the leftovers examined in call order.
//
// Input bytes: [parameter count] [positional count] [one byte per keyword].
// A keyword byte picks a target from -2 (not a string) to the last parameter;
// a call cannot name one parameter twice by keyword, so a repeated target is
// turned into a name that matches no parameter, as the caller would resolve it.
#include "core/binding/argument_binding.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace {

using vantorel::core::BindingFailure;
using vantorel::core::BindingPlan;
using vantorel::core::keyword_names_no_parameter;
using vantorel::core::keyword_not_a_string;

struct Expected {
    BindingFailure failure = BindingFailure::none;
    std::size_t count = 0;
    std::size_t keyword_index = 0;
    std::vector<std::size_t> sources;
};

Expected model(std::size_t parameters, std::size_t positional, const std::vector<long>& keywords) {
    Expected e;
    if (positional > parameters || (keywords.empty() && positional < parameters)) {
        e.failure = BindingFailure::positional_count;
        e.count = positional;
        return e;
    }
    std::map<long, std::size_t> by_name;  // parameter -> keyword index
    for (std::size_t k = 0; k < keywords.size(); ++k)
        if (keywords[k] >= 0) by_name.emplace(keywords[k], k);

    for (std::size_t p = 0; p < positional; ++p) e.sources.push_back(p);
    std::size_t used = 0;
    for (std::size_t p = positional; p < parameters; ++p) {
        auto hit = by_name.find(static_cast<long>(p));
        if (hit == by_name.end()) {
            e = Expected{};
            e.failure = BindingFailure::positional_count;
            e.count = p;
            return e;
        }
        e.sources.push_back(positional + hit->second);
        ++used;
    }
    if (used == keywords.size()) return e;
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        std::optional<BindingFailure> failure;
        if (keywords[k] == keyword_not_a_string)
            failure = BindingFailure::keyword_not_string;
        else if (keywords[k] == keyword_names_no_parameter)
            failure = BindingFailure::unexpected_keyword;
        else if (static_cast<std::size_t>(keywords[k]) < positional)
            failure = BindingFailure::multiple_values;
        if (failure) {
            e = Expected{};
            e.failure = *failure;
            e.keyword_index = k;
            return e;
        }
    }
    // Distinct targets at or after the positionals are all consumed above.
    std::abort();
}

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t parameters = data[0] % 13;
    const std::size_t positional = data[1] % 16;
    std::vector<long> keywords;
    std::vector<bool> named(parameters, false);
    for (std::size_t i = 2; i < size && keywords.size() < 16; ++i) {
        long target = static_cast<long>(data[i] % (parameters + 2)) - 2;
        if (target >= 0) {
            if (named[static_cast<std::size_t>(target)])
                target = keyword_names_no_parameter;
            else
                named[static_cast<std::size_t>(target)] = true;
        }
        keywords.push_back(target);
    }

    const BindingPlan plan = vantorel::core::plan_binding(parameters, positional, keywords);
    const Expected expected = model(parameters, positional, keywords);
    require(plan.failure == expected.failure);
    switch (plan.failure) {
        case BindingFailure::none: require(plan.sources == expected.sources); break;
        case BindingFailure::positional_count: require(plan.count == expected.count); break;
        default:
            require(plan.keyword_index == expected.keyword_index);
            require(plan.keyword_index < keywords.size());
            break;
    }
    return 0;
}
