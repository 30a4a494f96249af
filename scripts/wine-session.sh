#!/usr/bin/env bash
# Runs a command in a Wine session fit for running tests, then ends the session:
#
#   scripts/wine-session.sh ctest --preset windows
#
# (scripts/test.sh sources it and calls wine_session_start and wine_session_end.)
#
# Wine starts its services with the first program on a new server, and its desktop
# process with the first program that uses a window station. Each keeps that program's
# standard error open for as long as it lives, so whoever reads that program's output
# (ctest, or a test reading a tool's output) waits on the pipe until the test times
# out. Here one server serves the whole session, and both start on /dev/null before
# anything else runs. The desktop process lives while any program does: one waits on a
# FIFO that the session holds open.

wine_session_start() {
  export WINEDEBUG=${WINEDEBUG:--all}
  # The first start creates the prefix; done once, before tests start programs at once.
  wineboot --init </dev/null >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  WINE_SESSION_DIR=$(mktemp -d)
  mkfifo "$WINE_SESSION_DIR/keep"
  wine cmd.exe /c "set /p keep=" <"$WINE_SESSION_DIR/keep" >/dev/null 2>&1 9>&- &
  exec 9>"$WINE_SESSION_DIR/keep"
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 9>&- || true
}

wine_session_end() {
  exec 9>&-
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "${WINE_SESSION_DIR:?}"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  if [[ $# -eq 0 ]]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
  fi
  wine_session_start
  "$@" 9>&-
  rc=$?
  wine_session_end
  exit $rc
fi
