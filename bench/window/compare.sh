#!/usr/bin/env bash
# The desktop program beside a minimal GTK window with a web view showing the
# least contentful document (default settings, and with hardware
# acceleration set to never), measured alike in one run under one Xvfb by
# bench_first_paint:
#   - start to first contentful paint: from the exec to the first grab of
#     the window's area that shows more than a background (a view's blank
#     background, painted before its page, does not count);
#   - idle memory: the proportional set size of the program and every
#     process below it (WebKit's web and network processes), 10 s after
#     that paint; beside it, for information, the tree's resident pages
#     counted once each, which does not move with what else runs here.
# Where it may (as root), the X server and every measured process run with
# a real-time priority, the same for all, so that builds elsewhere on the
# machine disturb the times less. One warm-up run of each is not counted; the runs rotate their order so
# that none always follows the same one. Prints each median and the ratios
# program / empty window.
#   bench/window/compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD=${1:-$ROOT/build}
RUNS=${2:-5}
PROBE=$BUILD/bench/bench_first_paint
WORK="$(mktemp -d)"
XPID=""
cleanup() {
  [[ -n $XPID ]] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

PRIORITY=()
if chrt -f 10 true 2>/dev/null; then PRIORITY=(chrt -f 10); fi

"${PRIORITY[@]}" Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$WORK/display" 2>/dev/null &
XPID=$!
for _ in $(seq 100); do [[ -s $WORK/display ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$WORK/display")"
export NO_AT_BRIDGE=1 HOME=$WORK/home XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache
export XDG_CONFIG_HOME=$WORK/config QUORVELLE_DATA_DIR=$WORK/root
mkdir -p "$HOME"

KINDS=(program empty empty-never)
declare -A COMMAND=(
  [program]="$BUILD/src/quorvelle"
  [empty]="$BUILD/bench/bench_empty_webview"
  [empty-never]="$BUILD/bench/bench_empty_webview --never"
)

# One run of a kind, with the probe's own options after it:
# "content-ms first-paint-ms pss-kB distinct-kB".
measure() {
  local kind=$1
  shift
  # shellcheck disable=SC2086 # the command's words
  "${PRIORITY[@]}" "$PROBE" "$@" -- ${COMMAND[$kind]} || true
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

for kind in "${KINDS[@]}"; do
  : >"$WORK/$kind"
  measure "$kind" --settle 1 >/dev/null
done
for ((r = 0; r < RUNS; r++)); do
  for ((k = 0; k < ${#KINDS[@]}; k++)); do
    kind=${KINDS[(k + r) % ${#KINDS[@]}]}
    measure "$kind" >>"$WORK/$kind"
  done
done
declare -A content paint pss distinct
for kind in "${KINDS[@]}"; do
  content[$kind]=$(cut -d' ' -f1 "$WORK/$kind" | median)
  paint[$kind]=$(cut -d' ' -f2 "$WORK/$kind" | median)
  pss[$kind]=$(cut -d' ' -f3 "$WORK/$kind" | median)
  distinct[$kind]=$(cut -d' ' -f4 "$WORK/$kind" | median)
  printf '%-12s first contentful paint %5s ms (first paint %5s ms)   idle PSS %7s kB (distinct %7s kB)\n' \
    "$kind" "${content[$kind]}" "${paint[$kind]}" "${pss[$kind]}" "${distinct[$kind]}"
  printf '%-12s runs (ms, PSS kB): %s\n' "" "$(cut -d' ' -f1,3 "$WORK/$kind" | paste -sd, -)"
done
awk -v a="${content[program]}" -v b="${content[empty]}" \
  'BEGIN {printf "start ratio (program / empty window): %.2f\n", a / b}'
awk -v a="${pss[program]}" -v b="${pss[empty]}" \
  'BEGIN {printf "memory ratio (program / empty window): %.2f\n", a / b}'
awk -v a="${content[program]}" -v b="${content[empty-never]}" -v c="${pss[program]}" -v d="${pss[empty-never]}" \
  'BEGIN {printf "beside the empty window without hardware acceleration: start %.2f, memory %.2f\n", a / b, c / d}'
