# Building blocks of the suite: warnings, test programs, tools and the checks made on them.

set(KELP_CHECKS ${CMAKE_SOURCE_DIR}/checks)

function(kelp_warnings target)
  # { sizeof(info) } is the platform's idiom for a zeroed structure with its size set
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat=2 -Wno-format-nonliteral -Wno-missing-field-initializers)
  if(KELP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(WIN32)
  # Formatted output goes through the platform's own C run time, not the toolchain's emulation.
  # The C++ library switches the emulation on in whatever includes it, so <stdio.h> is read
  # first, before any other header can decide what printf means.
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=0 _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-include;stdio.h>")
  # Self-contained executables: the compiler's run-time libraries are linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(CMAKE_CROSSCOMPILING_EMULATOR OR CMAKE_HOST_WIN32)
    set(KELP_CAN_RUN ON)
  else()
    set(KELP_CAN_RUN OFF)
  endif()
endif()

# A static check of a built executable, run by ctest with the label "static".
function(kelp_static_check name target)
  add_test(NAME static.${target}.${name}
           COMMAND ${Python3_EXECUTABLE} ${KELP_CHECKS}/pe_check.py --objdump ${KELP_OBJDUMP}
                   --exe $<TARGET_FILE:${target}> ${name} ${ARGN})
  set_tests_properties(static.${target}.${name} PROPERTIES LABELS static)
endfunction()

# The checks every program gets: system imports only, its subsystem, no printf emulation.
function(kelp_executable_checks target subsystem)
  kelp_static_check(imports ${target})
  kelp_static_check(subsystem ${target} ${subsystem})
  kelp_static_check(stdio ${target})
endfunction()

# kelp_test_program(<name> SOURCES ... [LIBRARIES ...] TESTS <test> ... [NO_PLATFORM_RUNS])
# A console test program on the harness; TESTS lists its tests in registry order. Where the
# programs can run, each test is a platform run (unless NO_PLATFORM_RUNS: the program's runs
# are judged by other means).
function(kelp_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_PLATFORM_RUNS" "" "SOURCES;LIBRARIES;TESTS")
  add_executable(${name} ${ARG_SOURCES})
  kelp_warnings(${name})
  target_link_libraries(${name} PRIVATE kelptest ${ARG_LIBRARIES})
  kelp_executable_checks(${name} console)
  kelp_static_check(registry ${name} ${ARG_TESTS})
  if(KELP_CAN_RUN AND NOT ARG_NO_PLATFORM_RUNS)
    foreach(test ${ARG_TESTS})
      add_test(NAME platform.${name}.${test} COMMAND ${name} ${test})
      set_tests_properties(platform.${name}.${test} PROPERTIES LABELS platform)
    endforeach()
  endif()
endfunction()

# kelp_tool(<name> SUBSYSTEM console|windows SOURCES ... [LIBRARIES ...])
function(kelp_tool name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SUBSYSTEM" "SOURCES;LIBRARIES")
  if(ARG_SUBSYSTEM STREQUAL "windows")
    add_executable(${name} WIN32 ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  kelp_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  kelp_executable_checks(${name} ${ARG_SUBSYSTEM})
endfunction()

# kelp_sanitize(<target>): a native test built with AddressSanitizer and UBSan; any report
# ends the program with a failure.
function(kelp_sanitize target)
  target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                           -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE -fsanitize=address,undefined)
endfunction()

# kelp_native_test(<name> SOURCES ... [LIBRARIES ...] TESTS <test> ...): a native program on the
# harness; ctest runs each of its tests (label "native"), and the exit status decides.
function(kelp_native_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES;TESTS")
  add_executable(${name} ${ARG_SOURCES})
  kelp_warnings(${name})
  target_link_libraries(${name} PRIVATE kelptest ${ARG_LIBRARIES})
  foreach(test ${ARG_TESTS})
    add_test(NAME native.${name}.${test} COMMAND ${name} ${test})
    set_tests_properties(native.${name}.${test} PROPERTIES LABELS native)
  endforeach()
endfunction()
