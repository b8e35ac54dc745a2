# SPDX-License-Identifier: GPL-2.0-or-later
# The parts beside the plug-in (the tests, the benchmarks, the stand-in player) and what each
# needs. Each option is AUTO (the default: built when its packages are installed, else left out
# with one configure line naming the packages that bring it back), ON (required: configure fails
# without its packages; scripts/test.sh and CI ask for this) or OFF. After this file each option
# is a plain ON or OFF for the rest of the build.
set(vpgls_part_values "AUTO, ON or OFF")
set(VPGLS_BUILD_TESTS AUTO CACHE STRING "Build the tests (${vpgls_part_values})")
set(VPGLS_BUILD_BENCH AUTO CACHE STRING "Build the benchmarks (${vpgls_part_values})")
set(VPGLS_BUILD_PLAYER AUTO CACHE STRING "Build the stand-in player vpgls-play (${vpgls_part_values})")
foreach(part VPGLS_BUILD_TESTS VPGLS_BUILD_BENCH VPGLS_BUILD_PLAYER)
  set_property(CACHE ${part} PROPERTY STRINGS AUTO ON OFF)
endforeach()

# vpgls_part_wanted(<option> <out>): <out> is AUTO, ON or OFF for the option's value as given
# (in the cache: after this file the plain variable is ON or OFF).
function(vpgls_part_wanted option out)
  string(TOUPPER "$CACHE{${option}}" value)
  if(value MATCHES "^(AUTO|ON|OFF)$")
    set(${out} ${value} PARENT_SCOPE)
  elseif(value MATCHES "^(YES|TRUE|Y|1)$")
    set(${out} ON PARENT_SCOPE)
  elseif(value MATCHES "^(NO|FALSE|N|0)$")
    set(${out} OFF PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${option} is \"$CACHE{${option}}\"; it must be ${vpgls_part_values}")
  endif()
endfunction()

# vpgls_part_missing(<option> <what> <missing Debian package>...): the one line for a part, or a
# group of tests within one, whose packages are missing: a note when the option is AUTO, an error
# when it was asked for by name (ON). An error lets the configuration go on, so that every
# missing part is named.
function(vpgls_part_missing option what)
  vpgls_part_wanted(${option} wanted)
  list(JOIN ARGN " " missing)
  if(wanted STREQUAL "ON")
    message(SEND_ERROR "${option} is ON, but ${what} need ${missing}, not installed "
      "(scripts/install-deps.sh installs them; AUTO leaves them out instead)")
  else()
    message(STATUS "Leaving out ${what} (${option}): they need ${missing}, not installed")
  endif()
endfunction()

# vpgls_part_resolve(<option> <what> [<missing Debian package>...]): sets <option> to ON or OFF
# from its value and the packages found missing.
function(vpgls_part_resolve option what)
  vpgls_part_wanted(${option} wanted)
  if(wanted STREQUAL "OFF")
    set(${option} OFF PARENT_SCOPE)
  elseif("${ARGN}" STREQUAL "")
    set(${option} ON PARENT_SCOPE)
  else()
    vpgls_part_missing(${option} "${what}" ${ARGN})
    set(${option} OFF PARENT_SCOPE)
  endif()
endfunction()

# vpgls_part_need_module(<out list> <pkg-config module> <Debian package>): appends the package
# to the list when the module is not found. The part's own directory imports the module again.
macro(vpgls_part_need_module list module package)
  string(MAKE_C_IDENTIFIER "vpgls_has_${module}" vpgls_part_prefix)
  pkg_check_modules(${vpgls_part_prefix} QUIET ${module})
  if(NOT ${vpgls_part_prefix}_FOUND)
    list(APPEND ${list} ${package})
  endif()
endmacro()

set(vpgls_tests_missing "")
vpgls_part_wanted(VPGLS_BUILD_TESTS vpgls_wanted)
if(NOT vpgls_wanted STREQUAL "OFF")
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND vpgls_tests_missing libgtest-dev libgmock-dev)
  endif()
  # The real player's tests are Python programs (standard library only).
  find_package(Python3 QUIET COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    list(APPEND vpgls_tests_missing python3)
  endif()
endif()
vpgls_part_resolve(VPGLS_BUILD_TESTS "the tests" ${vpgls_tests_missing})

set(vpgls_bench_missing "")
vpgls_part_wanted(VPGLS_BUILD_BENCH vpgls_wanted)
if(NOT vpgls_wanted STREQUAL "OFF")
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    list(APPEND vpgls_bench_missing libbenchmark-dev)
  endif()
  vpgls_part_need_module(vpgls_bench_missing SDL_gfx libsdl-gfx1.2-dev)
endif()
vpgls_part_resolve(VPGLS_BUILD_BENCH "the benchmarks" ${vpgls_bench_missing})

set(vpgls_player_missing "")
vpgls_part_wanted(VPGLS_BUILD_PLAYER vpgls_wanted)
if(NOT vpgls_wanted STREQUAL "OFF")
  vpgls_part_need_module(vpgls_player_missing sndfile libsndfile1-dev)
  vpgls_part_need_module(vpgls_player_missing ao libao-dev)
  vpgls_part_need_module(vpgls_player_missing libpng libpng-dev)
  vpgls_part_need_module(vpgls_player_missing libpulse-simple libpulse-dev)
endif()
vpgls_part_resolve(VPGLS_BUILD_PLAYER "the stand-in player vpgls-play and its tests" ${vpgls_player_missing})
