#!/bin/sh
# Stands in for the app window's browser: records its process id, its open descriptors and its
# arguments (last: the arguments file tells that the window is open) and lives until it is ended,
# so the shell's lifetime is in the test's hands.
if [ -n "$TARVEN_HOLD_ARGS" ]; then
  echo $$ > "$TARVEN_HOLD_ARGS.pid"
  for fd in /proc/$$/fd/*; do echo "${fd##*/} $(readlink "$fd")"; done > "$TARVEN_HOLD_ARGS.fds"
  printf '%s\n' "$@" > "$TARVEN_HOLD_ARGS"
fi
exec sleep 86400
