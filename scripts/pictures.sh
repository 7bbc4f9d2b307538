#!/usr/bin/env bash
# Makes the README's pictures of the programs' screens from key scripts:
#   scripts/pictures.sh BUILD_DIR OUT_DIR
# Each picture is one frame of a scripted run of a host program on a
# machine set up here (ulmak-board), drawn by ulmak-frame-svg. The same
# scripts give the same pictures byte for byte, so a test can tell when
# the committed pictures no longer match the programs.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkfs=$(command -v mkfs.fat || echo /sbin/mkfs.fat)

# picture NAME FRAME PROGRAM KEYS [BOARD-COMMAND ...]: each board command
# is one string of words for ulmak-board.
picture() {
  local name=$1 frame=$2 program=$3 keys=$4
  shift 4
  rm -f machine.state machine.state.lock screen.txt
  local cmd
  for cmd in "$@"; do
    # shellcheck disable=SC2086
    ULMAK_MACHINE=$work/machine.state "$bin/ulmak-board" $cmd
  done
  ULMAK_MACHINE=$work/machine.state ULMAK_KEYS=$keys ULMAK_SCREEN=$work/screen.txt "$bin/$program" >/dev/null
  "$bin/ulmak-frame-svg" --frame "$frame" screen.txt > "$out/$name.svg"
}

# A board with values in the registers, so that every page has something
# to show: CCR0 NC1 and A20M, CCR1 WP1, ARR1 A0000h 128 Kbytes (CWP),
# ARR2 80000h 64 Kbytes (NCR).
regs=("set reg c0 06" "set reg c1 10" "set reg c4 00" "set reg c5 0a" "set reg c6 06"
      "set reg c7 00" "set reg c8 08" "set reg c9 05")

picture tav-status 1 tav "q" "${regs[@]}"
picture tav-ccr0 2 tav "<PgDn> q" "${regs[@]}"
picture tav-regions 2 tav "<PgUp> <PgUp> q" "${regs[@]}"
picture tav-region-editor 11 tav "<PgUp> <PgUp> 3 \"1800\" <Enter> + + <Esc> q" "${regs[@]}"
picture tav-file-dialog 2 tav "F <Esc> q" "${regs[@]}"

"$mkfs" -C -n ULMAK -i 1A2B3C4D "$work/boot.img" 1440 >/dev/null
picture zanther-stale 2 zanther "A q" "insert a $work/boot.img"
picture zanther-after-invalidate 3 zanther "A I q" "insert a $work/boot.img"
picture quilvare-results 2 quilvare "R q"
picture quilvare-results-a20m 2 quilvare "R q" "set a20m gate" "set reg c0 04"
