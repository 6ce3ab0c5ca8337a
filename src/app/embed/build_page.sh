#!/bin/sh
# Builds the page with Vite from web/'s lock file (installed by scripts/setup)
# and stores its output directory in the program's asset table. Build trees
# share web/dist: one build at a time, under a lock.
#   build_page.sh WEB_DIR EMBED_TOOL OUTPUT.cpp
set -eu
web=$1 embed=$2 output=$3
if [ ! -d "$web/node_modules" ]; then
  echo "build_page: $web/node_modules is missing: run scripts/setup" >&2
  exit 1
fi
exec 9>"$web/node_modules/.quorvelle-build.lock"
flock 9
(cd "$web" && npm run --silent build)
"$embed" "$output" "--dir=$web/dist"
