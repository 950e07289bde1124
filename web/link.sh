#!/usr/bin/env bash
# Runs a link command of the browser build. With --map FILE, what the command prints (the
# link map of -Wl,--print-map: emcc passes no --Map option to wasm-ld) goes to FILE. ASYNCIFY's
# notes on listed functions that the optimized link inlined away are left out of its messages.
set -o pipefail
out=/dev/stdout
if [ "$1" = --map ]; then
  out=$2
  shift 2
fi
"$@" 2>&1 > "$out" | grep -v -E '^warning: Asyncify onlylist contained a non-(existing function name|matching pattern): ' >&2
exit "${PIPESTATUS[0]}"
