#!/usr/bin/env bash
# Time from launching the browser to the caught redirect of one sign-in,
# through the program's browsing session (bench_signin) beside the same
# sign-in driven by playwright-core (signin_playwright.mjs): the same
# Chromium through the tests' headless wrapper, the same flags, the test
# provider with self-submitting login and consent pages, the redirect caught
# through the Fetch domain in both. Reports the times and their ratio; never
# fails on a time.
#
#   bench/signin_vs_playwright.sh [runs]     (default 5; build/ is used)
#
# QUORVELLE_BUILD_DIR chooses another build tree. scripts/setup installs
# what this needs (playwright-core under bench/).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUNS="${1:-5}"
BUILD="${QUORVELLE_BUILD_DIR:-$ROOT/build}"
CHROME="$ROOT/tests/support/chromium-headless.sh"
REDIRECT_URI="http://127.0.0.1:8765/cb"

if [[ ! -d $ROOT/bench/node_modules/playwright-core ]]; then
  echo "signin_vs_playwright: playwright-core is missing: run scripts/setup" >&2
  exit 1
fi
if [[ ! -f $BUILD/CMakeCache.txt ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target bench_signin >/dev/null

WORK="$(mktemp -d)"
PROVIDER_PID=
cleanup() {
  if [[ -n $PROVIDER_PID ]]; then kill "$PROVIDER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# The provider also ends with its standard input, should this script die.
mkfifo "$WORK/provider.in"
node "$ROOT/tests/provider/server.mjs" --interactions auto --exit-with-stdin \
  <"$WORK/provider.in" >"$WORK/provider.out" 2>"$WORK/provider.log" &
PROVIDER_PID=$!
exec 3>"$WORK/provider.in"
PORT=
for _ in $(seq 200); do
  PORT="$(sed -n 's/^READY \([0-9]*\)$/\1/p' "$WORK/provider.out")"
  [[ -n $PORT ]] && break
  sleep 0.1
done
if [[ -z $PORT ]]; then
  echo "signin_vs_playwright: the provider did not start:" >&2
  cat "$WORK/provider.log" >&2
  exit 1
fi

VERIFIER="bench-verifier-0123456789-0123456789-0123456789"
CHALLENGE="$(printf %s "$VERIFIER" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=')"
SIGNIN_URL="http://127.0.0.1:$PORT/auth?client_id=quorvelle-public&response_type=code&scope=openid"
SIGNIN_URL+="&redirect_uri=http%3A%2F%2F127.0.0.1%3A8765%2Fcb&state=bench-state&nonce=bench-nonce"
SIGNIN_URL+="&code_challenge=$CHALLENGE&code_challenge_method=S256"

echo "== quorvelle: $RUNS sign-ins"
QUORVELLE_CHROME="$CHROME" QUORVELLE_BENCH_SIGNIN_URL="$SIGNIN_URL" QUORVELLE_BENCH_REDIRECT_URI="$REDIRECT_URI" \
  QUORVELLE_BENCH_RUNS="$RUNS" "$BUILD/bench/bench_signin" --benchmark_format=json >"$WORK/quorvelle.json"

echo "== playwright-core: $RUNS sign-ins"
node "$ROOT/bench/signin_playwright.mjs" "$CHROME" "$SIGNIN_URL" "$REDIRECT_URI" "$RUNS" >"$WORK/playwright.json"

node - "$WORK/quorvelle.json" "$WORK/playwright.json" <<'EOF'
const fs = require('node:fs');
const [ours, theirs] = process.argv.slice(2).map((file) => JSON.parse(fs.readFileSync(file, 'utf8')));
const run = ours.benchmarks.find((b) => b.name.startsWith('signin_launch_to_caught'));
if (!run || run.error_occurred) {
  console.error(`bench_signin: ${run ? run.error_message : 'no result'}`);
  process.exit(1);
}
const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
const rows = [
  ['launch to caught redirect', run.real_time, mean(theirs.launch_to_caught_ms)],
  ['launch to browser closed', run.launch_to_closed_ms, mean(theirs.launch_to_closed_ms)],
];
console.log(`\nmean of ${run.iterations} sign-ins (ms)      quorvelle   playwright-core   ratio`);
for (const [what, q, p] of rows) {
  console.log(`${what.padEnd(32)} ${q.toFixed(1).padStart(9)} ${p.toFixed(1).padStart(17)} ${(q / p).toFixed(2).padStart(7)}`);
}
EOF
