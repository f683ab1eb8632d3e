// The advisory lock between installs: LockFileEx on Windows, flock elsewhere,
// waited for without the GIL.
#include "installer/install_lock.hpp"

#include "pyapi/call.hpp"
#include "pyapi/lookup.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace vantorel::installer {

using pyapi::Ref;

namespace {

// os.path.join(folder, install_lock_name), or empty when the folder is no path
// (the install then fails on it by itself, or has nothing to lock).
Ref lock_path(PyObject* module, PyObject* folder) {
    try {
        Ref os = pyapi::global(module, "os");
        Ref path_module = pyapi::attribute(os, "path");
        Ref name = Ref::steal(PyUnicode_FromString(install_lock_name));
        // os.path.join refuses to mix str and bytes, so a bytes folder needs a bytes name.
        if (PyBytes_Check(folder)) name = pyapi::call_method(os, "fsencode", name);
        return pyapi::call_method(path_module, "join", folder, name);
    } catch (const pyapi::PythonError&) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
        PyErr_Clear();
        return Ref();
    }
}

}  // namespace

#ifdef _WIN32

InstallLock::InstallLock(PyObject* module, PyObject* folder) {
    Ref path = lock_path(module, folder);
    if (!path) return;
    PyObject* text = nullptr;
    if (!PyUnicode_FSDecoder(path.get(), &text)) {
        PyErr_Clear();
        return;
    }
    Ref owned_text = Ref::steal(text);
    wchar_t* wide = PyUnicode_AsWideCharString(owned_text.get(), nullptr);
    if (wide == nullptr) {
        PyErr_Clear();
        return;
    }
    HANDLE handle =
        CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    PyMem_Free(wide);
    if (handle == INVALID_HANDLE_VALUE) return;
    BOOL locked = FALSE;
    OVERLAPPED start{};
    Py_BEGIN_ALLOW_THREADS
    locked = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &start);
    Py_END_ALLOW_THREADS
    if (!locked) {
        CloseHandle(handle);
        return;
    }
    handle_ = handle;
    held_ = true;
}

InstallLock::~InstallLock() {
    if (handle_ == nullptr) return;
    OVERLAPPED start{};
    UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &start);
    CloseHandle(static_cast<HANDLE>(handle_));
}

#else

InstallLock::InstallLock(PyObject* module, PyObject* folder) {
    Ref path = lock_path(module, folder);
    if (!path) return;
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(path.get(), &encoded)) {
        PyErr_Clear();
        return;
    }
    Ref bytes = Ref::steal(encoded);
    const int descriptor = ::open(PyBytes_AS_STRING(bytes.get()), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) return;
    for (;;) {
        int status = 0;
        int error = 0;
        Py_BEGIN_ALLOW_THREADS
        status = ::flock(descriptor, LOCK_EX);
        error = errno;
        Py_END_ALLOW_THREADS
        if (status == 0) break;
        // A signal woke the wait: its handler runs, and an exception it raises ends the wait.
        if (error == EINTR && PyErr_CheckSignals() == 0) continue;
        ::close(descriptor);
        if (PyErr_Occurred()) throw pyapi::PythonError{};
        return;  // no locks on this file system
    }
    descriptor_ = descriptor;
    held_ = true;
}

InstallLock::~InstallLock() {
    if (descriptor_ >= 0) ::close(descriptor_);  // closing releases the lock
}

#endif

}  // namespace vantorel::installer
