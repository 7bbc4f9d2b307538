#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is
# missing; with "fuzz", also those of the fuzzing harnesses (./go fuzz).
# Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake make ninja-build g++ binutils  # both builds (g++ -m16 and ld for DOS); ninja builds them
  libgtest-dev                 # unit and scenario tests
  libcli11-dev                 # argument parsing of the tools
  libx86emu-dev                # the emulation runner (ulmak-dos)
  libncurses-dev               # the host programs' terminal screen (ncursesw)
  tmux                         # the terminal screen tried as a person uses it
  dosbox                       # runs the DOS executables in the tests
  util-linux                   # script(1), flock(1)
  libxml2-utils                # xmllint: the README's pictures are well-formed
  dosfstools                   # mkfs.fat: diskette images for the tests, the DOS diskette
  mtools                       # mcopy: the DOS diskette
  man-db                       # man -l: the manual pages are tried
)

if [ "${1:-}" = fuzz ]; then
  packages+=(
    clang                      # the fuzzing harnesses: clang -fsanitize=fuzzer
    libclang-rt-14-dev         # ... and libFuzzer's runtime
  )
fi

# One look at all of them (a package dpkg does not know is not listed).
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
            awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
