#include "core/startup/version_check.hpp"

namespace vantorel::core {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<std::string> version_mismatch_warning(std::string_view compiled_version,
                                                    std::string_view runtime_version_text,
                                                    std::string_view module_name) {
    const std::string_view runtime = runtime_version_text;
    bool same = runtime.substr(0, compiled_version.size()) == compiled_version;
    // "3.1" must not pass for "3.12": the runtime's next character may not be a digit.
    if (same && runtime.size() > compiled_version.size() && is_digit(runtime[compiled_version.size()])) same = false;
    if (same) return std::nullopt;

    // The runtime's version as the warning quotes it: digits and at most one
    // point, at most 4 characters.
    std::string runtime_short;
    bool seen_point = false;
    for (std::size_t i = 0; i < runtime.size() && i < 4; ++i) {
        const char c = runtime[i];
        if (c == '.') {
            if (seen_point) break;
            seen_point = true;
        } else if (!is_digit(c)) {
            break;
        }
        runtime_short += c;
    }
    std::string text = "compiletime version ";
    text += compiled_version;
    text += " of module '";
    text += module_name.substr(0, 100);
    text += "' does not match runtime version ";
    text += runtime_short;
    return text;
}

}  // namespace vantorel::core
