# Precompiled headers: the standard library, the JSON library (and for the tests GoogleTest) are parsed
# once per build instead of once per unit. Targets share one precompiled header through REUSE_FROM,
# which needs the same compile options: one for the program's code, one for the tests (built at -O1).
# Targets built position-independent for Qt, and targets with C sources, keep compiling headers as
# usual.
set(UPDATER_PCH_HEADERS
  <algorithm> <array> <cstdint> <filesystem> <functional> <iostream> <map> <memory> <optional> <set>
  <sstream> <string> <string_view> <variant> <vector> <nlohmann/json.hpp>)

# A static library of one empty unit that owns a precompiled header of `headers`.
function(updater_pch_base name)
  set(anchor ${CMAKE_CURRENT_BINARY_DIR}/${name}_anchor.cpp)
  file(GENERATE OUTPUT ${anchor} CONTENT "// Owns the precompiled header ${name}.\n")
  add_library(${name} STATIC ${anchor})
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json ${ARGN})
endfunction()

# Every target of `dir` that can share the header of `base` takes it.
function(updater_reuse_pch base dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR target STREQUAL base)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(links ${target} LINK_LIBRARIES)
    set(usable ON)
    foreach(item ${sources} ${links})
      if(item MATCHES "\\.c$" OR item MATCHES "^Qt6::" OR item MATCHES "^updater_(qt|test_qt_main)$")
        set(usable OFF)
      endif()
    endforeach()
    if(usable)
      target_precompile_headers(${target} REUSE_FROM ${base})
    endif()
  endforeach()
endfunction()
