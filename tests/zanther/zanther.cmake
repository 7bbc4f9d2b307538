# ZANTHER run as a user runs it: the host build and, with the DOS build,
# ZANTHER.EXE under the emulation runner, with key scripts and diskette
# images made by mkfs.fat. Included from tests/CMakeLists.txt.

add_executable(test_zanther_scenarios ${CMAKE_CURRENT_LIST_DIR}/test_zanther_scenarios.cpp)
target_link_libraries(test_zanther_scenarios PRIVATE ulmak_board GTest::gtest_main util)
target_include_directories(test_zanther_scenarios PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(test_zanther_scenarios PRIVATE
  ZANTHER_BIN="$<TARGET_FILE:zanther>"
  TAV_BIN="$<TARGET_FILE:tav>"
  BOARD_BIN="$<TARGET_FILE:ulmak-board>"
  ULMAK_MKFS_FAT="${ULMAK_MKFS_FAT}"
  ZANTHER_SCENARIOS="${CMAKE_CURRENT_LIST_DIR}/scenarios")
add_dependencies(test_zanther_scenarios zanther tav ulmak-board)
if(ULMAK_DOS AND TARGET ulmak-dos)
  dos_executable_path(_zanther_exe ZANTHER)
  target_compile_definitions(test_zanther_scenarios PRIVATE
    ULMAK_DOS_BIN="$<TARGET_FILE:ulmak-dos>"
    ZANTHER_EXE="${_zanther_exe}")
  add_dependencies(test_zanther_scenarios ulmak-dos dos_ZANTHER)
endif()
gtest_discover_tests(test_zanther_scenarios DISCOVERY_TIMEOUT 30)

# ZANTHER.EXE in DOSBox, and its status page drawn by ZANPAGE (its own
# routines) to compare DOSBox's video memory with the host frame.
if(ULMAK_DOS AND COMMAND ulmak_dosbox_test)
  add_dos_executable(ZANPAGE TEST_PROGRAM ${CMAKE_CURRENT_LIST_DIR}/../programs/zanpage.cpp
    ${ULMAK_ZANTHER_MODULES_ABS} ${ULMAK_DOS_ROOT}/common/tav_det.cpp ${ULMAK_DOS_ROOT}/common/tav_io.cpp
    ${ULMAK_DOS_ROOT}/common/fmt.cpp ${ULMAK_DOS_ROOT}/common/console.cpp ${ULMAK_DOS_ROOT}/common/frame.cpp
    ${ULMAK_DOS_ROOT}/common/cpu_texts.cpp ${ULMAK_DOS_ROOT}/common/cache_hold.cpp)
  ulmak_dosbox_test(test_dosbox_zanther ${CMAKE_CURRENT_LIST_DIR}/test_dosbox_zanther.cpp)
  target_link_libraries(test_dosbox_zanther PRIVATE ulmak_board ulmak_platform_host util)
  target_include_directories(test_dosbox_zanther PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_compile_definitions(test_dosbox_zanther PRIVATE ZANTHER_HOST_BIN="$<TARGET_FILE:zanther>")
  add_dependencies(test_dosbox_zanther zanther dos_ZANPAGE)
endif()
