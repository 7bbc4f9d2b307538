# Tests of the machine state file and the board tool. Included from
# tests/CMakeLists.txt.

add_executable(test_state_file ${CMAKE_CURRENT_LIST_DIR}/test_state_file.cpp)
target_link_libraries(test_state_file PRIVATE ulmak_board GTest::gtest_main)
gtest_discover_tests(test_state_file)

# Runs the built ulmak-board as a program.
add_executable(test_board ${CMAKE_CURRENT_LIST_DIR}/test_board.cpp)
target_link_libraries(test_board PRIVATE ulmak_board GTest::gtest_main)
target_compile_definitions(test_board PRIVATE ULMAK_BOARD_PATH="$<TARGET_FILE:ulmak-board>"
  TAV_BIN="$<TARGET_FILE:tav>" QUILVARE_BIN="$<TARGET_FILE:quilvare>")
add_dependencies(test_board ulmak-board tav quilvare)
gtest_discover_tests(test_board)

# The diskette drives: media bytes, the disk read, the state file's keys.
find_program(ULMAK_MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin REQUIRED)
add_executable(test_diskette ${CMAKE_CURRENT_LIST_DIR}/test_diskette.cpp)
target_link_libraries(test_diskette PRIVATE ulmak_board ulmak_platform_host GTest::gtest_main)
target_include_directories(test_diskette PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(test_diskette PRIVATE ULMAK_MKFS_FAT="${ULMAK_MKFS_FAT}")
gtest_discover_tests(test_diskette)
target_compile_definitions(test_board PRIVATE ULMAK_MKFS_FAT="${ULMAK_MKFS_FAT}")

# The live channel and the board tool's request encoding, in-process.
add_executable(test_live ${CMAKE_CURRENT_LIST_DIR}/test_live.cpp)
target_link_libraries(test_live PRIVATE ulmak_board GTest::gtest_main)
gtest_discover_tests(test_live)
