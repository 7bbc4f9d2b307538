# QUILVARE run as a user runs it: the scenario key scripts
# (tests/quilvare/scenarios) and the result rows over board settings, on
# the host `quilvare` and, with the DOS build, on QUILVARE.EXE under the
# emulation runner. Included from tests/CMakeLists.txt.

add_executable(test_quilvare ${CMAKE_CURRENT_LIST_DIR}/test_quilvare.cpp)
target_link_libraries(test_quilvare PRIVATE ulmak_machine GTest::gtest_main util)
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

# QUILVARE.EXE in DOSBox.
if(ULMAK_DOS AND COMMAND ulmak_dosbox_test)
  ulmak_dosbox_test(test_dosbox_quilvare ${CMAKE_CURRENT_LIST_DIR}/test_dosbox_quilvare.cpp)
endif()
