# Tests of the DOS emulation runner (ulmak-dos), and its benchmark.
# Included from tests/CMakeLists.txt. They run the DOS executables, so they
# need the DOS build (included only with it).

set(_runner_programs "${CMAKE_CURRENT_LIST_DIR}/programs")
add_dos_executable(RUNCHECK TEST_PROGRAM ${_runner_programs}/runner_checks.cpp
  ${ULMAK_DOS_ROOT}/common/fmt.cpp ${ULMAK_DOS_ROOT}/common/tav_io.cpp ${ULMAK_DOS_ROOT}/common/tav_det.cpp
  ${ULMAK_DOS_ROOT}/common/cache_hold.cpp)
add_dos_executable(KEYS TEST_PROGRAM ${_runner_programs}/keys.cpp
  ${ULMAK_DOS_ROOT}/common/console.cpp ${ULMAK_DOS_ROOT}/common/fmt.cpp ${ULMAK_DOS_ROOT}/common/tav_io.cpp)
add_dos_executable(BENCH TEST_PROGRAM ${_runner_programs}/bench_loop.cpp ${ULMAK_DOS_ROOT}/common/fmt.cpp)

get_property(_runner_dos_targets GLOBAL PROPERTY ULMAK_DOS_TARGETS)

# DosRunner on machines the tests make, and ulmak-dos run as a user runs it,
# side by side with the host builds of the same programs.
add_executable(test_runner ${CMAKE_CURRENT_LIST_DIR}/test_runner.cpp)
target_link_libraries(test_runner PRIVATE ulmak_dos_runner GTest::gtest_main util)
target_include_directories(test_runner PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR})
target_compile_definitions(test_runner PRIVATE
  ULMAK_DOS_BIN_DIR="${ULMAK_DOS_OUT}"
  ULMAK_DOS_RUNNER="$<TARGET_FILE:ulmak-dos>"
  ORBELT_BIN="$<TARGET_FILE:orbelt>"
  BOARD_BIN="$<TARGET_FILE:ulmak-board>"
  DRAW_HOST_BIN="$<TARGET_FILE:ulmak_test_draw>"
  KEYS_HOST_BIN="$<TARGET_FILE:ulmak_test_keys>"
  ULMAK_MKFS_FAT="${ULMAK_MKFS_FAT}")
add_dependencies(test_runner ulmak-dos ulmak-board orbelt ulmak_test_draw ulmak_test_keys ${_runner_dos_targets})
# A generous time-out per test: it catches a run that hangs.
gtest_discover_tests(test_runner DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)

# bench-runner: time per guest instruction of the runner (cache on and off)
# and of libx86emu alone on the loop program's mixed and tight loops, and
# the ratios beside their goals (not a test: it only reports).
add_custom_target(bench-runner
  COMMAND ulmak-bench-runner "${ULMAK_DOS_OUT}/BENCH.EXE" 500
  DEPENDS ulmak-bench-runner dos_BENCH
  USES_TERMINAL
  VERBATIM)

# bench-live: how long ulmak-dos in an endless loop and TAV waiting for a
# key take to answer the board tool's show (not a test: it only reports).
add_custom_target(bench-live
  COMMAND ulmak-bench-live "$<TARGET_FILE:ulmak-dos>" "${ULMAK_DOS_OUT}/BENCH.EXE" "$<TARGET_FILE:tav>" 200
  DEPENDS ulmak-bench-live ulmak-dos tav dos_BENCH
  USES_TERMINAL
  VERBATIM)

# bench-console: guest instructions per key of TAV.EXE for fixed key
# scripts (a count, exact from run to run), and a 1,000-key session's time
# on the runner against the host build (not a test: it only reports).
dos_executable_path(_bench_tav_exe TAV)
add_custom_target(bench-console
  COMMAND ulmak-bench-console "${_bench_tav_exe}" "$<TARGET_FILE:tav>" "$<TARGET_FILE:ulmak-dos>"
  DEPENDS ulmak-bench-console tav ulmak-dos dos_TAV
  USES_TERMINAL
  VERBATIM)

# bench-long: 999 PgDn in TAV.EXE and QUILVARE's R twenty times, on
# ulmak-dos and in DOSBox, wall time with start-up, side by side with the
# goal (not a test: it only reports; without DOSBox, the runner's times).
add_custom_target(bench-long
  COMMAND ulmak-bench-long "$<TARGET_FILE:ulmak-dos>" "${ULMAK_DOS_OUT}" "${CMAKE_CURRENT_LIST_DIR}/dos/dosbox_run.sh"
  DEPENDS ulmak-bench-long ulmak-dos dos_TAV dos_QUILVARE
  USES_TERMINAL
  VERBATIM)
