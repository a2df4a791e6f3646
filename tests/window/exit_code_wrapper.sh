#!/bin/sh
# The "binary" the window tests hand to WebKitWebDriver: runs $ORV_WRAPPED with the driver's
# arguments and records its process id and exit code, which the driver does not report.
"$ORV_WRAPPED" "$@" &
child=$!
echo "$child" >"$ORV_PID_FILE"
wait "$child"
code=$?
echo "$code" >"$ORV_EXIT_FILE"
exit "$code"
