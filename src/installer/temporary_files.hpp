// The rewrite's temporary files: the pattern of their names, and the removal
// of those a crashed writer left behind.
#pragma once

#include "pyapi/ref.hpp"

#include <string_view>

namespace vantorel::installer {

// ".Vantorel-" + 16 lower-case hex digits + ".tmp": short whatever the name of
// the file rewritten, and unlike any name the host or the user would choose.
inline constexpr const char* temporary_prefix = ".Vantorel-";
inline constexpr const char* temporary_suffix = ".tmp";
bool is_own_temporary_name(std::string_view name);

// Removes from `folder` every regular file whose name is one of this module's
// temporary names (this pattern, or ".index.html.<hex>.<n>.tmp" and
// ".scripts.js.<hex>.<n>.tmp" of earlier versions) and that was last written
// more than `stale_after_seconds` ago: a writer finishes in far less, so its
// writer has died. Nothing else is touched; a failure only leaves the file.
void remove_stale_temporaries(PyObject* module, PyObject* folder);
inline constexpr double stale_after_seconds = 3600.0;

}  // namespace vantorel::installer
