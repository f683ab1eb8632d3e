# Cross build with zig's clang (PyPI's ziglang): cmake --toolchain cmake/zig.cmake
# -DVANTOREL_ZIG_TARGET=<target> [-DVANTOREL_ZIG=<zig executable>]. Targets measured here:
#   x86_64-windows-gnu        64-bit Windows, against the UCRT, which the official CPython uses
#                             too (scripts/windows.sh with VANTOREL_WINDOWS_COMPILER=zig)
#   x86_64-linux-gnu.2.17     64-bit Linux against glibc 2.17 (manylinux2014), libc++ linked in
# The Windows build passes the suite under Wine and the Linux build gives the same
# estimates, but with both the estimate runs 1.2 to 2.1 times slower than with
# GCC, so the wheels are GCC-built (mingw-w64 for Windows).
# zig brings its own libc headers and libraries for every target: nothing of the
# build machine's own C library or C++ runtime ends up in the modules.
if(NOT VANTOREL_ZIG_TARGET)
  message(FATAL_ERROR "cmake/zig.cmake needs -DVANTOREL_ZIG_TARGET=<zig target>")
endif()
if(NOT VANTOREL_ZIG)
  set(VANTOREL_ZIG zig)
endif()
# try_compile projects see these too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTOREL_ZIG VANTOREL_ZIG_TARGET)

if(VANTOREL_ZIG_TARGET MATCHES "windows")
  set(CMAKE_SYSTEM_NAME Windows)
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  # CPython's Windows configuration header sets MS_WIN64 only for MSVC.
  add_compile_definitions(MS_WIN64)
endif()
# A Linux target is no cross build: the build machine's interpreter runs, and
# only the C library the modules are linked against is an older one.

# zig's tools are subcommands of one executable: small scripts in the build
# folder give CMake one program per tool.
set(zig_tools "${CMAKE_BINARY_DIR}/zig-tools")
foreach(tool cc c++ ar ranlib)
  set(arguments "")
  if(tool MATCHES "^c")
    set(arguments "-target ${VANTOREL_ZIG_TARGET}")
  endif()
  file(WRITE "${zig_tools}/${tool}" "#!/bin/sh\nexec '${VANTOREL_ZIG}' ${tool} ${arguments} \"$@\"\n")
  file(CHMOD "${zig_tools}/${tool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_C_COMPILER "${zig_tools}/cc")
set(CMAKE_CXX_COMPILER "${zig_tools}/c++")
set(CMAKE_AR "${zig_tools}/ar" CACHE FILEPATH "zig ar")
set(CMAKE_RANLIB "${zig_tools}/ranlib" CACHE FILEPATH "zig ranlib")
