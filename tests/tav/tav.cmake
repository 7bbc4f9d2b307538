# TAV run as a user runs it: scenario key scripts (tests/tav/scenarios)
# with frames, the load-and-apply mode, the board tool afterwards.
# Included from tests/CMakeLists.txt.

add_executable(test_tav_scenarios ${CMAKE_CURRENT_LIST_DIR}/test_tav_scenarios.cpp)
target_link_libraries(test_tav_scenarios PRIVATE ulmak_board GTest::gtest_main util)
target_include_directories(test_tav_scenarios PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(test_tav_scenarios PRIVATE
  TAV_BIN="$<TARGET_FILE:tav>"
  BOARD_BIN="$<TARGET_FILE:ulmak-board>"
  TAV_SCENARIOS="${CMAKE_CURRENT_LIST_DIR}/scenarios")
add_dependencies(test_tav_scenarios tav ulmak-board)
gtest_discover_tests(test_tav_scenarios DISCOVERY_TIMEOUT 30)

# TAV.EXE in DOSBox.
if(ULMAK_DOS AND COMMAND ulmak_dosbox_test)
  ulmak_dosbox_test(test_dosbox_tav ${CMAKE_CURRENT_LIST_DIR}/test_dosbox_tav.cpp)
endif()

# The same scenario scripts on `tav` and on TAV.EXE under the emulation
# runner, frame for frame: registered once tools/ builds `ulmak-dos`.
if(ULMAK_DOS AND TARGET ulmak-dos)
  add_executable(test_tav_both_builds ${CMAKE_CURRENT_LIST_DIR}/test_tav_both_builds.cpp)
  target_link_libraries(test_tav_both_builds PRIVATE ulmak_board GTest::gtest_main util)
  target_include_directories(test_tav_both_builds PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  dos_executable_path(_tav_exe TAV)
  target_compile_definitions(test_tav_both_builds PRIVATE
    TAV_BIN="$<TARGET_FILE:tav>"
    ULMAK_DOS_BIN="$<TARGET_FILE:ulmak-dos>"
    TAV_EXE="${_tav_exe}"
    TAV_SCENARIOS="${CMAKE_CURRENT_LIST_DIR}/scenarios")
  add_dependencies(test_tav_both_builds tav ulmak-dos dos_TAV)
  gtest_discover_tests(test_tav_both_builds DISCOVERY_TIMEOUT 30)
endif()
