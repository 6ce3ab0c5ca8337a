# shellcheck shell=bash
# Shared by scripts/test, scripts/start and scripts/fuzz-long; sourced, not run.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${QUORVELLE_JOBS:-$(nproc)}"

# Value of KEY in DIR/CMakeCache.txt, empty when absent.
cache_value() {
  local dir=$1 key=$2
  [[ -f $dir/CMakeCache.txt ]] || return 0
  sed -n "s/^$key:[A-Z]*=//p" "$dir/CMakeCache.txt" | head -n 1
}

# configure DIR CXX [cmake args...]: a Ninja build tree in DIR using the
# given C++ compiler. A tree left by another generator or compiler is
# removed first, since CMake cannot switch either in place.
configure() {
  local dir=$1 cxx=$2
  shift 2
  local cxx_path
  cxx_path="$(command -v "$cxx")"
  if [[ -f $dir/CMakeCache.txt ]]; then
    local gen have_cxx
    gen="$(cache_value "$dir" CMAKE_GENERATOR)"
    have_cxx="$(cache_value "$dir" CMAKE_CXX_COMPILER)"
    if [[ $gen != Ninja || ($have_cxx != "$cxx_path" && $have_cxx != "$cxx") ]]; then
      echo "== $dir was configured with $gen / $have_cxx: starting it afresh" >&2
      rm -rf "$dir"
    fi
  fi
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx_path" "$@"
}

# build DIR [TARGET...]: builds DIR, or only the given targets.
build() {
  local dir=$1
  shift
  local targets=()
  (($#)) && targets=(--target "$@")
  cmake --build "$dir" --parallel "$JOBS" "${targets[@]}"
}

# The fuzz tree: clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
build_fuzz_tree() {
  CC=clang CXX=clang++ configure build-fuzz clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQUORVELLE_FUZZ=ON -DQUORVELLE_TESTS=OFF &&
    build build-fuzz fuzz_programs
}

# The built fuzz targets' paths, one a line: those the build lists, so that a
# stale executable of a removed source is not run.
fuzz_targets() {
  local listed=() path
  if [[ -f build-fuzz/fuzz_targets.txt ]]; then
    mapfile -t listed <build-fuzz/fuzz_targets.txt
  else
    mapfile -t listed < <(find build-fuzz -type f -executable -name 'fuzz_*' -not -path '*/CMakeFiles/*')
  fi
  for path in "${listed[@]}"; do
    [[ -x $path && $(basename "$path") == fuzz_* ]] && echo "$path"
  done
}

# fuzz_seconds_within PER TOTAL: PER seconds a target, or less when the
# targets run in more rounds than TOTAL / PER allows (5 at the least).
fuzz_seconds_within() {
  local per=$1 total=$2 count rounds
  count="$(fuzz_targets | wc -l)"
  rounds=$(((count + JOBS - 1) / JOBS))
  ((rounds < 1)) && rounds=1
  if ((rounds * per > total)); then per=$((total / rounds)); fi
  ((per < 5)) && per=5
  echo "$per"
}

# run_fuzzers SECONDS: runs every fuzz target for SECONDS, at most JOBS at
# once, each seeded from fuzz/corpus/<target>/ (with fuzz/<target>.dict as
# its dictionary when there is one) and growing build-fuzz/corpus/<target>/.
# Adds one to PASSED or FAILED per target; the logs go to $LOGS.
run_fuzzers() {
  local seconds=$1 targets=()
  mapfile -t targets < <(fuzz_targets)
  if ((${#targets[@]} == 0)); then
    echo "== no fuzz targets"
    return
  fi
  echo "== fuzzing ${#targets[@]} target(s) for ${seconds} s"
  local exe name
  for exe in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= JOBS)); do wait -n; done
    name="$(basename "$exe")"
    local work="build-fuzz/corpus/$name" artifacts="build-fuzz/artifacts/$name"
    mkdir -p "$work" "$artifacts"
    local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
      -artifact_prefix="$artifacts/" -print_final_stats=1 "$work")
    [[ -f fuzz/$name.dict ]] && args=(-dict="fuzz/$name.dict" "${args[@]}")
    [[ -d fuzz/corpus/$name ]] && args+=("fuzz/corpus/$name")
    (
      "$exe" "${args[@]}" >"$LOGS/$name.fuzz.log" 2>&1
      echo $? >"$LOGS/$name.fuzz.rc"
    ) &
  done
  wait
  local rc runs rate
  for exe in "${targets[@]}"; do
    name="$(basename "$exe")"
    rc="$(cat "$LOGS/$name.fuzz.rc" 2>/dev/null || echo 1)"
    runs="$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$LOGS/$name.fuzz.log" | tail -n 1)"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *\([0-9]*\)/\1/p' "$LOGS/$name.fuzz.log" | tail -n 1)"
    if [[ $rc == 0 ]]; then
      echo "fuzz $name: passed (${runs:-?} runs, ${rate:-?} a second)"
      PASSED=$((PASSED + 1))
    else
      tail -n 60 "$LOGS/$name.fuzz.log"
      echo "fuzz $name: FAILED (exit $rc); the input is in build-fuzz/artifacts/$name/"
      FAILED=$((FAILED + 1))
    fi
  done
}
