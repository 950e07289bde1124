#!/usr/bin/env bash
# The node build's guard over the list of functions a wait can be under: links the node
# build again with one function the program waits under (Machine::idle) left off its list
# and requires that a run stops there, loudly and by that function's name, instead of going
# on with a broken stack or hanging.
# Usage: missed_wait_stops.sh WEB_BUILD
set -uo pipefail
build=$1
work=$(mktemp -d /tmp/quivar-missed-wait-XXXXXX)
trap 'rm -rf "$work"' EXIT
missing='pc98::Machine::idle()'

list="$build/quivar-node-suspending.txt"
if ! grep -qxF "$missing" "$list"; then
  echo "missed_wait_stops: $missing is not on $list"
  exit 1
fi
grep -vxF "$missing" "$list" > "$work/list.txt"
command=$(ninja -C "$build" -t commands quivar-node.js | tail -1)
command=${command#: && }
command=${command%% && :*}
command=${command/-sASYNCIFY_ONLY=@$list/-sASYNCIFY_ONLY=@$work/list.txt}
command=${command/-o quivar-node.js/-o $work/quivar-node.js}
if ! (cd "$build" && eval "$command") > "$work/link.txt" 2>&1; then
  cat "$work/link.txt"
  echo "missed_wait_stops: the node build did not link again"
  exit 1
fi

mkdir "$work/run"
printf 'wait 100\nkey Q\nkey RETURN\n' > "$work/run/script.txt"
(cd "$work/run" && PC98_HOST=headless PC98_SCRIPT=script.txt timeout 60 \
   node --no-experimental-fetch "$work/quivar-node.js" > out.txt 2> err.txt)
status=$?
if [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || ! grep -q 'RuntimeError: unreachable' "$work/run/err.txt" ||
   ! grep -qF "at $missing" "$work/run/err.txt"; then
  echo "missed_wait_stops: a run without $missing on the list ended with status $status and said:"
  grep -v '^var Module' "$work/run/err.txt" | cut -c1-200 | head -20
  exit 1
fi
echo "missed_wait_stops: without $missing on the list a run stops there (status $status, RuntimeError: unreachable)"
