#!/bin/sh
# Stands in for the fatal-error message box: records caption and message.
printf '%s\n%s\n' "$1" "$2" > "$TARVEN_DIALOG_FILE"
