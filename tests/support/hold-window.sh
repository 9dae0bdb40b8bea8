#!/bin/sh
# Stands in for the app window's browser: records its arguments and lives until it is ended,
# so the shell's lifetime is in the test's hands.
[ -n "$TARVEN_HOLD_ARGS" ] && printf '%s\n' "$@" > "$TARVEN_HOLD_ARGS"
exec sleep 86400
