// An advisory lock between installs: two processes importing the module at
// once against one copy of the host's UI would otherwise both find a file
// unpatched and both insert. Held from the first check to the last write.
#pragma once

#include "pyapi/ref.hpp"

namespace vantorel::installer {

// The lock file beside the host's UI files; it stays there between installs,
// since removing it could let a third install lock a different file.
inline constexpr const char* install_lock_name = ".Vantorel-install.lock";

class InstallLock {
public:
    // Waits (without holding the GIL) until no other install holds the lock of
    // `folder`, then holds it. A folder where the lock file cannot be opened or
    // locked (read-only, or a file system without locks) gets no lock: the
    // install goes on as without one. An interrupt while waiting propagates.
    InstallLock(PyObject* module, PyObject* folder);
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    bool held() const noexcept { return held_; }

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
#endif
    bool held_ = false;
};

}  // namespace vantorel::installer
