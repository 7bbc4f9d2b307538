# Tests of the host screen and keyboard: key scripts, the in-memory screen
# and its frames, standard output onto the screen, the terminal front end.
# Included from tests/CMakeLists.txt.

ulmak_host_program(ulmak_test_keys ${CMAKE_CURRENT_LIST_DIR}/programs/keys.cpp)
set_target_properties(ulmak_test_keys PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

add_executable(test_host_screen ${CMAKE_CURRENT_LIST_DIR}/test_host_screen.cpp)
target_link_libraries(test_host_screen PRIVATE ulmak_hostcon GTest::gtest_main)
gtest_discover_tests(test_host_screen DISCOVERY_TIMEOUT 30)

# Whole programs with key scripts, under a pseudo-terminal and under tmux.
add_executable(test_screen_runs ${CMAKE_CURRENT_LIST_DIR}/test_screen_runs.cpp)
target_link_libraries(test_screen_runs PRIVATE ulmak_board GTest::gtest_main util)
target_include_directories(test_screen_runs PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(test_screen_runs PRIVATE KEYS_BIN="$<TARGET_FILE:ulmak_test_keys>")
add_dependencies(test_screen_runs ulmak_test_keys)
gtest_discover_tests(test_screen_runs DISCOVERY_TIMEOUT 30)
