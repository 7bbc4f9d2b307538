# Tests of the DOS executables. Included from tests/CMakeLists.txt.
#   test_dos_exe:     the MZ header and layout of every DOS executable.
#   test_dosbox_*:    DOS programs run in DOSBox (label "dosbox"; select
#                     with ctest -L dosbox, leave out with -LE dosbox).

# Programs that only the tests run, built for DOS (and draw for the host
# too, for the comparison of the two builds' screens).
set(_dos_test_src "${CMAKE_CURRENT_LIST_DIR}/../programs")
set(_dos_console_src
  ${ULMAK_DOS_ROOT}/common/console.cpp ${ULMAK_DOS_ROOT}/common/frame.cpp ${ULMAK_DOS_ROOT}/common/fmt.cpp)
add_dos_executable(DRAW TEST_PROGRAM ${_dos_test_src}/draw.cpp ${_dos_console_src})
add_dos_executable(READKEYS TEST_PROGRAM ${_dos_test_src}/readkeys.cpp ${_dos_console_src})
add_dos_executable(FILES TEST_PROGRAM ${_dos_test_src}/files.cpp ${ULMAK_DOS_ROOT}/common/fmt.cpp)

get_property(_dos_exes GLOBAL PROPERTY ULMAK_DOS_EXECUTABLES)
get_property(_dos_test_exes GLOBAL PROPERTY ULMAK_DOS_TEST_EXECUTABLES)
list(APPEND _dos_exes ${_dos_test_exes})
get_property(_dos_targets GLOBAL PROPERTY ULMAK_DOS_TARGETS)
string(REPLACE ";" "|" _dos_exes_arg "${_dos_exes}")

# The executables' bytes and DOSBox are the building tree's to test: a tree
# that uses another's executables (ULMAK_DOS_PREBUILT) runs only the tests
# of its own host code, with DRAW's host build.
if(NOT ULMAK_DOS_PREBUILT)
  add_executable(test_dos_exe ${CMAKE_CURRENT_LIST_DIR}/test_dos_exe.cpp)
  target_link_libraries(test_dos_exe PRIVATE GTest::gtest_main)
  target_compile_definitions(test_dos_exe PRIVATE ULMAK_DOS_EXES="${_dos_exes_arg}")
  if(_dos_targets)
    add_dependencies(test_dos_exe ${_dos_targets})
  endif()
  gtest_discover_tests(test_dos_exe DISCOVERY_TIMEOUT 30)

  # ulmak_dosbox_test(<name> <sources>...): a test binary that runs DOS
  # programs in DOSBox through dosbox.h; its scratch folders are under
  # <build>/tests/dosbox/<name>.
  function(ulmak_dosbox_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    target_compile_definitions(${name} PRIVATE
      ULMAK_DOSBOX_RUN="${CMAKE_CURRENT_FUNCTION_LIST_DIR}/dosbox_run.sh"
      ULMAK_DOS_BIN_DIR="${CMAKE_BINARY_DIR}/dos"
      ULMAK_DOSBOX_SCRATCH="${CMAKE_CURRENT_BINARY_DIR}/dosbox/${name}")
    if(_dos_targets)
      add_dependencies(${name} ${_dos_targets})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS dosbox TIMEOUT 120)
  endfunction()

  ulmak_dosbox_test(test_dosbox_orbelt ${CMAKE_CURRENT_LIST_DIR}/test_dosbox_orbelt.cpp)
endif()

# The host build of DRAW, for the comparison of the two builds' screens.
ulmak_host_program(ulmak_test_draw ${_dos_test_src}/draw.cpp)
set_target_properties(ulmak_test_draw PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

if(NOT ULMAK_DOS_PREBUILT)
  ulmak_dosbox_test(test_dosbox_seam ${CMAKE_CURRENT_LIST_DIR}/test_dosbox_seam.cpp)
  target_link_libraries(test_dosbox_seam PRIVATE ulmak_hostcon util)
  target_include_directories(test_dosbox_seam PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_compile_definitions(test_dosbox_seam PRIVATE DRAW_HOST_BIN="$<TARGET_FILE:ulmak_test_draw>")
  add_dependencies(test_dosbox_seam ulmak_test_draw)
endif()
