#!/bin/sh
# What WebKitWebDriver starts in place of the program: the program itself as
# a child, so that the harness learns its process id, exit status and
# standard error (files named by QUORVELLE_WINDOW_RUN, a path prefix).
# Termination is passed on to the program.
set -u
run=$QUORVELLE_WINDOW_RUN
"$QUORVELLE_WINDOW_PROGRAM" "$@" 2>"$run.stderr" &
child=$!
echo "$child" >"$run.pid"
trap 'kill -TERM "$child" 2>/dev/null' TERM INT
wait "$child"
status=$?
# A wait cut short by a signal: wait again for the program's own end.
while kill -0 "$child" 2>/dev/null; do wait "$child"; status=$?; done
echo "$status" >"$run.status.tmp" && mv "$run.status.tmp" "$run.status"
exit "$status"
