#!/bin/bash
# Makes the pictures of the README's first-five-minutes walk-through (docs/walkthrough/) on
# the headless host: a WAV is made with sox, opened, its play marks set, a range cut, played,
# and saved as WAV and as VX; then the disk-error prompt of a missing file.
#   scripts/make-walkthrough-pictures.sh [build directory [picture directory]]
# (by default build/ and docs/walkthrough/; the test suite makes them into its own folder).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
mkdir -p "${2:-$repo/docs/walkthrough}"
out=$(cd "${2:-$repo/docs/walkthrough}" && pwd)
quivar="$build/quivar"
[ -x "$quivar" ] || { echo "no $quivar: run make build first" >&2; exit 1; }
command -v sox > /dev/null || { echo "sox is missing: scripts/install-deps.sh installs it" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Two seconds of a tone that swells and fades, 16 bits mono at 22050 Hz.
sox -R -D -n -r 22050 -b 16 -c 1 TAKE1.WAV synth 2 sine 220 tremolo 2 90 fade 0.1 2 0.3

# Each `shot` is taken when the editor next waits for input.
cat > walk.txt <<'END'
move 300 90
shot 01-opened.png
# The play start mark: the icon |->, then a click on the waveform.
click 360 56
move 120 200
wait 50
shot 02-picking.png
click 120 200
# The play end mark: the icon <-|, then a click.
click 400 56
click 520 200
move 300 90
shot 03-marks.png
# Cut: the key C (or カット in 編集１), then the range's two ends.
key C
click 250 200
move 330 200
wait 50
shot 04-cut-range.png
click 330 200
move 300 90
shot 05-cut.png
# Play from the play start mark to the play end mark.
click 240 56
wait 2000
# Save as WAV: S, the type .WAV, a name in the File = field, 保存開始, RETURN.
key S
click 262 388
click 200 112
type edited
key RETURN
move 300 300
shot 06-selector.png
click 544 388
shot 07-confirm.png
key RETURN
# Save as VX: the same with the type .VX.
key S
click 70 388
click 200 112
type edited
key RETURN
click 544 388
key RETURN
# Leave: Q, then RETURN (or ＯＫ).
key Q
shot 08-quit.png
key RETURN
END
PC98_HOST=headless PC98_SCRIPT=walk.txt "$quivar" TAKE1.WAV > /dev/null
for f in EDITED.WAV EDITED.VX; do
  [ -f "$f" ] || { echo "the walk-through did not write $f" >&2; exit 1; }
done

# A file that is not there: the disk-error prompt on the text screen; ESC leaves it.
printf 'shot 09-disk-error.png\nkey ESC\n' > missing.txt
PC98_HOST=headless PC98_SCRIPT=missing.txt "$quivar" NOSUCH.WAV > /dev/null

pictures=(01-opened 02-picking 03-marks 04-cut-range 05-cut 06-selector 07-confirm 08-quit 09-disk-error)
for p in "${pictures[@]}"; do
  [ -s "$p.png" ] || { echo "the walk-through did not make $p.png" >&2; exit 1; }
done
mv ./*.png "$out/"
echo "pictures in $out"
