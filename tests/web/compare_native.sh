#!/usr/bin/env bash
# Runs the same scripts on the native editor and on the wasm build under node, each in a
# scratch drive A: of its own, and requires the same exit status, the same screens (the
# scripts' dumps and shots) and the same files written.
# Usage: compare_native.sh NATIVE_QUIVAR WASM_QUIVAR
set -uo pipefail
native=$1
wasm=$2
work=$(mktemp -d /tmp/quivar-web-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# name | arguments | script (\n between commands) | input files made by sox
cases=(
  "main-screen||move 620 300\nwait 200\ndump main.dump\nshot main.png\nkey Q\nkey RETURN\n|"
  "wav-to-vx|TAKE1.WAV|move 300 90\ndump loaded.dump\nkey S\nclick 70 388\nclick 200 112\ntype SONG\nkey RETURN\nclick 544 388\nkey RETURN\ndump saved.dump\nkey Q\nkey RETURN\n|TAKE1.WAV"
  "wav16-stereo-to-vx|ST16.WAV|move 300 90\nkey S\nclick 70 388\nclick 200 112\ntype ST\nkey RETURN\nclick 544 388\nkey RETURN\ndump saved.dump\nkey Q\nkey RETURN\n|ST16.WAV"
)

make_input() {
  case $1 in
    TAKE1.WAV) sox -q -D -n -r 16540 -b 8 -c 1 -e unsigned-integer "$2/TAKE1.WAV" synth 1 sine 440 ;;
    ST16.WAV) sox -q -D -n -r 22050 -b 16 -c 2 -e signed-integer "$2/ST16.WAV" synth 5 sine 300 sine 500 ;;
  esac
}

run_one() {  # editor dir args script
  (cd "$2" && printf '%b' "$4" > script.txt &&
     env -u QUIVAR PC98_HOST=headless PC98_SCRIPT=script.txt timeout 300 "$1" $3 > out.txt 2> err.txt
   echo $? > status.txt; rm -f script.txt)
}

for c in "${cases[@]}"; do
  IFS='|' read -r name args script inputs <<< "$c"
  mkdir -p "$work/$name/input"
  for f in $inputs; do make_input "$f" "$work/$name/input"; done
  for side in native wasm; do cp -r "$work/$name/input" "$work/$name/$side"; done
  run_one "$native" "$work/$name/native" "$args" "$script"
  run_one "$wasm" "$work/$name/wasm" "$args" "$script"
  # Screenshots are compared by their pixels: the two builds encode PNG differently.
  for png in "$work/$name"/{native,wasm}/*.png; do
    [ -e "$png" ] || continue
    ffmpeg -loglevel error -i "$png" -f rawvideo -pix_fmt rgba "${png%.png}.rgba" && rm "$png"
  done
  if diff -r "$work/$name/native" "$work/$name/wasm" > "$work/$name.diff"; then
    echo "same: $name ($(cd "$work/$name/native" && ls | tr '\n' ' '))"
  else
    echo "DIFFERENT: $name"
    cat "$work/$name.diff"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
