#!/usr/bin/env bash
# The desktop program beside a minimal GTK window with an empty web view
# (default settings, and with hardware acceleration set to never), measured
# alike in one run under one Xvfb:
#   - start to first paint: from the exec to the first screen grab in which
#     the window's area is no longer the X server's black;
#   - idle memory: the proportional set size of the program and every
#     process below it (WebKit's web and network processes) after 10 s.
# Prints each median and the ratios program / empty window.
#   bench/window/compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD=${1:-$ROOT/build}
RUNS=${2:-5}
PROGRAM=$BUILD/src/quorvelle
EMPTY=$BUILD/bench/bench_empty_webview
CONVERT=/usr/bin/convert
WORK="$(mktemp -d)"
DISPLAY_NUMBER=""
XPID=""
cleanup() {
  [[ -n $XPID ]] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$WORK/display" 2>/dev/null &
XPID=$!
for _ in $(seq 100); do [[ -s $WORK/display ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$WORK/display")"
export NO_AT_BRIDGE=1 HOME=$WORK/home XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache
export XDG_CONFIG_HOME=$WORK/config QUORVELLE_DATA_DIR=$WORK/root
mkdir -p "$HOME"

now_ms() { date +%s%3N; }

# PSS in kB of a process and all its descendants.
pss_tree() {
  local total=0 pid
  local pids=("$1")
  local i=0
  while ((i < ${#pids[@]})); do
    pid=${pids[i]}
    i=$((i + 1))
    local kids
    kids=$(cat /proc/"$pid"/task/*/children 2>/dev/null || true)
    for kid in $kids; do pids+=("$kid"); done
    local pss
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
  done
  echo "$total"
}

# One measured run: "milliseconds-to-first-paint pss-kB".
measure() {
  local start painted pid
  start=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  painted=""
  for _ in $(seq 2000); do
    # The window's middle, grabbed from the root: black until it paints.
    if "$CONVERT" x:root -crop 10x10+590+400 -format '%[fx:maxima]' info: 2>/dev/null | grep -qv '^0$'; then
      painted=$(($(now_ms) - start))
      break
    fi
  done
  sleep 10
  local pss
  pss=$(pss_tree "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 0.5
  echo "${painted:-nan} $pss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

declare -A paint pss
for kind in program empty empty-never; do : >"$WORK/$kind"; done
for ((r = 1; r <= RUNS; r++)); do
  measure "$PROGRAM" >>"$WORK/program"
  measure "$EMPTY" >>"$WORK/empty"
  measure "$EMPTY" --never >>"$WORK/empty-never"
done
for kind in program empty empty-never; do
  paint[$kind]=$(cut -d' ' -f1 "$WORK/$kind" | median)
  pss[$kind]=$(cut -d' ' -f2 "$WORK/$kind" | median)
  printf '%-12s first paint %6s ms   idle PSS %8s kB\n' "$kind" "${paint[$kind]}" "${pss[$kind]}"
done
awk -v a="${paint[program]}" -v b="${paint[empty]}" 'BEGIN {printf "start ratio (program / empty window): %.2f\n", a / b}'
awk -v a="${pss[program]}" -v b="${pss[empty]}" 'BEGIN {printf "memory ratio (program / empty window): %.2f\n", a / b}'
