# QUILVARE run as a user runs it: the scenario key scripts
# (tests/quilvare/scenarios) and the result rows over board settings, on
# the host `quilvare` and, with the DOS build, on QUILVARE.EXE under the
# emulation runner. Included from tests/CMakeLists.txt.

add_executable(test_quilvare ${CMAKE_CURRENT_LIST_DIR}/test_quilvare.cpp)
target_link_libraries(test_quilvare PRIVATE ulmak_board GTest::gtest_main util)
target_include_directories(test_quilvare PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(test_quilvare PRIVATE
  QUILVARE_BIN="$<TARGET_FILE:quilvare>"
  BOARD_BIN="$<TARGET_FILE:ulmak-board>"
  QUILVARE_SCENARIOS="${CMAKE_CURRENT_LIST_DIR}/scenarios")
add_dependencies(test_quilvare quilvare ulmak-board)
if(ULMAK_DOS AND TARGET ulmak-dos)
  dos_executable_path(_quilvare_exe QUILVARE)
  target_compile_definitions(test_quilvare PRIVATE
    ULMAK_DOS_BIN="$<TARGET_FILE:ulmak-dos>"
    QUILVARE_EXE="${_quilvare_exe}")
  add_dependencies(test_quilvare ulmak-dos dos_QUILVARE)
endif()
gtest_discover_tests(test_quilvare DISCOVERY_TIMEOUT 30)

# QUILVARE.EXE in DOSBox, and A20PAGE.EXE, which draws a page through
# QUILVARE's modules and saves the screen for the comparison with the host.
if(ULMAK_DOS AND COMMAND ulmak_dosbox_test)
  list(TRANSFORM ULMAK_QUILVARE_MODULES PREPEND "${ULMAK_DOS_ROOT}/" OUTPUT_VARIABLE _a20_modules)
  add_dos_executable(A20PAGE TEST_PROGRAM ${CMAKE_CURRENT_LIST_DIR}/../programs/a20_page.cpp ${_a20_modules}
    ${ULMAK_DOS_ROOT}/common/tav_det.cpp ${ULMAK_DOS_ROOT}/common/tav_io.cpp ${ULMAK_DOS_ROOT}/common/fmt.cpp
    ${ULMAK_DOS_ROOT}/common/console.cpp ${ULMAK_DOS_ROOT}/common/frame.cpp ${ULMAK_DOS_ROOT}/common/cpu_texts.cpp
    ${ULMAK_DOS_ROOT}/common/cache_hold.cpp)
  ulmak_dosbox_test(test_dosbox_quilvare ${CMAKE_CURRENT_LIST_DIR}/test_dosbox_quilvare.cpp)
  target_link_libraries(test_dosbox_quilvare PRIVATE ulmak_platform_host util)
  target_include_directories(test_dosbox_quilvare PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_compile_definitions(test_dosbox_quilvare PRIVATE QUILVARE_HOST_BIN="$<TARGET_FILE:quilvare>")
  add_dependencies(test_dosbox_quilvare quilvare dos_A20PAGE dos_QUILVARE)
endif()
