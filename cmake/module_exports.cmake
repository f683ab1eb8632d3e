# vantorel_export_init_only(TARGET...): an extension module exports its PyInit_
# function and nothing else. Hidden visibility covers our own code; the C++
# standard library declares its templates with default visibility, so each
# instantiation a module makes (std::vector<...>::_M_realloc_insert and the like)
# would still be exported on ELF: a version script keeps them local. On Windows
# only what is marked dllexport (PyMODINIT_FUNC) is exported already.
set(VANTOREL_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/module_exports.map)

function(vantorel_export_init_only)
  if(WIN32 OR APPLE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  foreach(target ${ARGN})
    target_link_options(${target} PRIVATE "LINKER:--version-script=${VANTOREL_EXPORTS_MAP}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VANTOREL_EXPORTS_MAP})
  endforeach()
endfunction()

# vantorel_link_older_libstdcxx(TARGET...): on Linux with GCC's runtime, each module
# carries its own std::__throw_bad_array_new_length (cmake/older_libstdcxx.cpp),
# the one symbol that would tie it to GLIBCXX_3.4.29.
function(vantorel_link_older_libstdcxx)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  foreach(target ${ARGN})
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/older_libstdcxx.cpp)
  endforeach()
endfunction()
