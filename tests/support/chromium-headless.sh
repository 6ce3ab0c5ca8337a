#!/bin/sh
# The browser for tests: Debian's Chromium without a window, every host name
# but 127.0.0.1 unresolvable so that nothing leaves this machine. As root the
# sandbox cannot start, so it is switched off there only.
set -e
sandbox=
if [ "$(id -u)" -eq 0 ]; then
  sandbox=--no-sandbox
fi
exec /usr/lib/chromium/chromium --headless=new \
  --host-resolver-rules="MAP * ~NOTFOUND , EXCLUDE 127.0.0.1" $sandbox "$@"
