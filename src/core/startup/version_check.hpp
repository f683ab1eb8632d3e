// The start-up check that the running interpreter is the one the module was
// compiled for: "major.minor" must begin the runtime's version text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::core {

// The text of the RuntimeWarning to issue, or nothing when the versions agree.
std::optional<std::string> version_mismatch_warning(std::string_view compiled_version,
                                                    std::string_view runtime_version_text,
                                                    std::string_view module_name);

}  // namespace vantorel::core
