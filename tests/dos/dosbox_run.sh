#!/bin/bash
# Runs DOS command lines in DOSBox, headless, and reports their exit status.
#
#   dosbox_run.sh [-t SECONDS] [-f FILE]... DIR COMMAND...
#
# DIR is the scratch folder mounted as C: and made the current drive; it is
# created if missing, and the files given with -f are copied into it first.
# Each COMMAND is one DOS command line (redirections such as
# "TAV.EXE Q X.CFG > OUT.TXT" or "TAV.EXE < KEYS.TXT" included), written
# as it is into a batch file and run in order. Whatever the programs write
# stays in DIR for the caller to check; the runner's own files (batch file,
# DOSBox configuration and log, exit status files) live in a separate
# folder mounted as D:.
#
# Output: one line per command on standard output, its exit status
# (0-255), read from ERRORLEVEL right after the command ended.
# Exit status of the script: 0 when every command ran to its end, 124 when
# DOSBox had to be stopped after SECONDS (default 60), 3 when a command
# left no status (DOSBox failed), 2 for a usage error.
#
# DOSBox's configuration is written here; the user's own is never read.
set -u

usage() {
    echo "usage: $0 [-t SECONDS] [-f FILE]... DIR COMMAND..." >&2
    exit 2
}

timeout_s=60
files=()
while getopts "t:f:" opt; do
    case $opt in
        t) timeout_s=$OPTARG ;;
        f) files+=("$OPTARG") ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || usage
[[ $timeout_s =~ ^[0-9]+$ ]] && [ "$timeout_s" -gt 0 ] || usage
dir=$1
shift
[ $# -le 99 ] || { echo "$0: at most 99 commands" >&2; exit 2; }
for cmd in "$@"; do
    case $cmd in
        *$'\n'* | *$'\r'*) echo "$0: a command must be a single line" >&2; exit 2 ;;
    esac
done

dosbox_bin=${DOSBOX:-dosbox}
command -v "$dosbox_bin" > /dev/null || { echo "$0: $dosbox_bin not found" >&2; exit 2; }

mkdir -p "$dir" || exit 2
dir=$(cd "$dir" && pwd) || exit 2
for f in "${files[@]}"; do
    cp -- "$f" "$dir/" || exit 2
done

run=$(mktemp -d "${TMPDIR:-/tmp}/dosbox_run.XXXXXX") || exit 2
trap 'rm -rf "$run"' EXIT
mkdir -p "$run/home" "$run/d"

cat > "$run/dosbox.conf" << EOF
[sdl]
fullscreen=false
output=surface
autolock=false
[dosbox]
machine=svga_s3
memsize=16
captures=$run/capture
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=auto
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=true
umb=true
keyboardlayout=none
[ipx]
ipx=false
[autoexec]
EOF

# The batch file: each command, then a chain of IF ERRORLEVEL tests from
# 255 down that jumps to the line writing the exact status. ECHO, IF and
# GOTO are internal commands, so ERRORLEVEL still holds the program's
# status while the chain runs. DOS lines end in CR LF.
{
    printf '@ECHO OFF\r\n'
    i=0
    for cmd in "$@"; do
        i=$((i + 1))
        printf '%s\r\n' "$cmd"
        for n in $(seq 255 -1 0); do
            printf 'IF ERRORLEVEL %d GOTO E%d_%d\r\n' "$n" "$i" "$n"
        done
        for n in $(seq 255 -1 0); do
            printf ':E%d_%d\r\nECHO %d>D:\\ST%d.TXT\r\nGOTO N%d\r\n' "$i" "$n" "$n" "$i" "$i"
        done
        printf ':N%d\r\n' "$i"
    done
} > "$run/d/RUN.BAT"

SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$run/home" \
    timeout -k 5 "$timeout_s" "$dosbox_bin" -conf "$run/dosbox.conf" \
    -c "mount c \"$dir\"" -c "mount d \"$run/d\"" -c "c:" -c "call d:\\RUN.BAT" -c "exit" \
    > "$run/dosbox.log" 2>&1 < /dev/null
rc=$?
if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    echo "$0: DOSBox stopped after ${timeout_s} s (a command did not end)" >&2
    exit 124
fi

status=0
for ((j = 1; j <= $#; j++)); do
    f=$run/d/ST$j.TXT
    if [ ! -f "$f" ]; then
        echo "$0: command $j left no exit status: ${!j}" >&2
        status=3
        continue
    fi
    n=$(tr -cd '0-9' < "$f")
    echo "$n"
done
if [ $status -ne 0 ]; then
    echo "--- DOSBox log (exit $rc) ---" >&2
    tail -n 20 "$run/dosbox.log" >&2
fi
exit $status
