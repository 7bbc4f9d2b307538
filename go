#!/usr/bin/env bash
# ./go run [PROGRAM [ARGS...]]  build, then start a program on the simulated machine
# ./go build                    build the host programs and the DOS executables
# ./go test                     build everything and run every test, also
#                               under AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULMAK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
bash scripts/deps.sh

case "$cmd" in
  run)
    build build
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
  *)
    echo "usage: ./go run [PROGRAM [ARGS...]] | ./go build | ./go test" >&2
    exit 2
    ;;
esac
