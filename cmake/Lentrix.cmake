# Helpers shared by every CMakeLists.txt of the tree.
include_guard(GLOBAL)

if(NOT LENTRIX_TARGET)
  set(LENTRIX_TARGET native)
endif()
set(LENTRIX_NATIVE OFF)
set(LENTRIX_WIN32 OFF)
set(LENTRIX_WIN64 OFF)
if(LENTRIX_TARGET STREQUAL "native")
  set(LENTRIX_NATIVE ON)
elseif(LENTRIX_TARGET STREQUAL "win32")
  set(LENTRIX_WIN32 ON)
elseif(LENTRIX_TARGET STREQUAL "win64")
  set(LENTRIX_WIN64 ON)
else()
  message(FATAL_ERROR "unknown LENTRIX_TARGET ${LENTRIX_TARGET}")
endif()
set(LENTRIX_WINDOWS OFF)
if(LENTRIX_WIN32 OR LENTRIX_WIN64)
  set(LENTRIX_WINDOWS ON)
endif()

# Sanitizer passes of the native build: address (with undefined) or thread.
set(LENTRIX_SANITIZE "" CACHE STRING "native sanitizer: address or thread")

if(LENTRIX_WINDOWS)
  # Shipped programs need no DLL beyond Windows' own.
  set(LENTRIX_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)
  # Hardening of every user-mode program, which the files tier checks: the stack protector in
  # every object (the driver turns it off: the kernel has no libssp), and programs that load at a
  # random address (with their relocations), a high one on x64, with data never executable.
  add_compile_options(-fstack-protector-strong)
  set(_hardening -fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat)
  if(LENTRIX_WIN64)
    list(APPEND _hardening -Wl,--high-entropy-va)
  endif()
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${_hardening}>")
endif()

# lentrix_json: nlohmann's JSON reader, header-only. Natively the host's package; in the Windows
# builds the same headers, without the rest of the host's include folder.
function(lentrix_add_json)
  add_library(lentrix_json INTERFACE)
  if(LENTRIX_NATIVE)
    target_link_libraries(lentrix_json INTERFACE nlohmann_json::nlohmann_json)
    return()
  endif()
  find_path(LENTRIX_HOST_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT LENTRIX_HOST_JSON_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found (nlohmann-json3-dev)")
  endif()
  set(_json_include ${CMAKE_BINARY_DIR}/host-include)
  file(MAKE_DIRECTORY ${_json_include})
  file(CREATE_LINK ${LENTRIX_HOST_JSON_DIR}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
  target_include_directories(lentrix_json SYSTEM INTERFACE ${_json_include})
endfunction()

# A native GoogleTest program registered with CTest.
function(lentrix_add_gtest name)
  if(NOT LENTRIX_NATIVE)
    return()
  endif()
  # TSAN: also run under ThreadSanitizer (build/tsan runs only these, label "tsan").
  cmake_parse_arguments(T "TSAN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set(_labels native)
  if(T_TSAN)
    list(APPEND _labels tsan)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "${_labels}")
  # The discovery script flattens a list of labels (the second became a property name): set
  # them again on the discovered tests, read after the discovery's own include file.
  set(_relabel ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${_relabel} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${_labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_relabel})
endfunction()

# A GoogleTest program for the Windows target, run under Wine by tools/wine-tier.sh.
function(lentrix_add_wine_test name)
  if(NOT LENTRIX_WINDOWS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lentrix_wine_gtest ${LENTRIX_STATIC_RUNTIME})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/wine)
  set_property(GLOBAL APPEND PROPERTY LENTRIX_WINE_TESTS "$<TARGET_FILE:${name}>")
endfunction()

# A native Google Benchmark program (built with the tools, run by `make bench`).
function(lentrix_add_benchmark name)
  if(NOT LENTRIX_NATIVE OR LENTRIX_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY LENTRIX_BENCHMARKS "$<TARGET_FILE:${name}>")
endfunction()

# libFuzzer targets (build/fuzz, clang): the fuzz tests register with the label "fuzz".
option(LENTRIX_FUZZ "build the libFuzzer targets (clang)" OFF)
