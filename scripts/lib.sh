# shellcheck shell=bash
# Shared by scripts/test and scripts/start; sourced, not run.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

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

build() {
  cmake --build "$1" --parallel "$JOBS"
}
