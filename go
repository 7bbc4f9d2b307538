#!/usr/bin/env bash
# ./go run [PROGRAM [ARGS...]]  build the host programs and tools, then start one
#                               on the simulated machine
# ./go build                    build the host programs and the DOS executables
# ./go test                     build everything and run every test, also
#                               under AddressSanitizer and UndefinedBehaviorSanitizer
# ./go fuzz [SECONDS]           build the libFuzzer harnesses of fuzz/ (clang, in
#                               build-fuzz) and run each for SECONDS (default 60)
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

# A new build tree is made with Ninja, whose look at a tree with nothing to
# rebuild is quick; a tree made earlier keeps its generator.
configure() {  # configure DIR [cmake options...]
  local dir=$1; shift
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULMAK_WERROR=ON "$@" >/dev/null
}

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
if [ "$cmd" = fuzz ]; then bash scripts/deps.sh fuzz; else bash scripts/deps.sh; fi

case "$cmd" in
  run)
    # Only what it runs: the host programs and the tools. The tree is
    # configured once; the build configures it again when a CMake file
    # changed.
    [ -f build/CMakeCache.txt ] || configure build
    cmake --build build --target programs -j "$jobs" >/dev/null
    program=${1:-tav}
    [ $# -gt 0 ] && shift
    exec "build/bin/$program" "$@"
    ;;
  build)
    build build
    ;;
  test)
    build build
    (cd build && ctest --output-on-failure -j "$jobs")
    # The same tests with the sanitizers, on the DOS executables just built
    # (the same bytes): the runner and both builds' tests run under them too.
    build build-san -DULMAK_SANITIZE=ON -DULMAK_DOS=ON -DULMAK_DOS_PREBUILT="$PWD/build/dos"
    (cd build-san && ctest --output-on-failure -j "$jobs")
    cmake --build build --target dos-size
    ;;
  fuzz)
    seconds=${1:-60}
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DULMAK_FUZZ=ON -DULMAK_DOS=OFF -DULMAK_TESTS=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs"
    # Each harness from its seed corpus, which stays as committed: what a
    # run learns goes to build-fuzz/corpus, findings to build-fuzz/findings
    # (absolute paths: the TAV harness works in a folder of its own).
    rm -rf build-fuzz/findings && mkdir -p build-fuzz/findings
    for seeds in fuzz/corpus/*/; do
      name=$(basename "$seeds")
      mkdir -p "build-fuzz/corpus/$name"
      echo "== fuzz_$name, $seconds s"
      build-fuzz/fuzz/"fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$PWD/build-fuzz/findings/$name-" "$PWD/build-fuzz/corpus/$name" "$PWD/$seeds" 2>&1 |
        grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec)|ERROR|SUMMARY|check failed|Test unit written' || true
      if ls "build-fuzz/findings/$name-"* >/dev/null 2>&1; then
        echo "fuzz_$name: findings in build-fuzz/findings" >&2
        exit 1
      fi
    done
    ;;
  *)
    echo "usage: ./go run [PROGRAM [ARGS...]] | ./go build | ./go test | ./go fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
