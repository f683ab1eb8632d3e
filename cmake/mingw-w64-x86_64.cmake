# Cross build for 64-bit Windows with Debian's mingw-w64 (scripts/windows.sh).
# The modules are loaded by the official CPython for Windows (an MSVC build),
# so nothing of the GNU runtime may be needed beside them at run time: libgcc,
# libstdc++ and winpthread are linked in statically, and the only DLLs the
# modules import are python312.dll and the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

# The posix thread model: std::thread and std::mutex of GCC 12 need it.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# CPython's Windows configuration header sets MS_WIN64 only for MSVC; without it
# a GCC build would take the 32-bit sizes (SIZEOF_VOID_P 4).
add_compile_definitions(MS_WIN64)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
