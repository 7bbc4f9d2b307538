# Tests of the machine state file and the board tool. Included from
# tests/CMakeLists.txt.

add_executable(test_state_file ${CMAKE_CURRENT_LIST_DIR}/test_state_file.cpp)
target_link_libraries(test_state_file PRIVATE ulmak_machine GTest::gtest_main)
gtest_discover_tests(test_state_file)

# Runs the built ulmak-board as a program.
add_executable(test_board ${CMAKE_CURRENT_LIST_DIR}/test_board.cpp)
target_link_libraries(test_board PRIVATE ulmak_machine GTest::gtest_main)
target_compile_definitions(test_board PRIVATE ULMAK_BOARD_PATH="$<TARGET_FILE:ulmak-board>")
add_dependencies(test_board ulmak-board)
gtest_discover_tests(test_board)
