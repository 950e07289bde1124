#!/usr/bin/env bash
# Runs the unit suites of the browser build (build-web/tests/test_*.js) under node. The tests
# that ask for what wasm or emscripten's node layer does not give are left out by name, each
# with its reason, and listed; every other test must pass.
# Usage: run_unit_suites.sh WEB_BUILD
set -uo pipefail
build=$1

# pattern (GoogleTest's filter syntax) | why it cannot run under node
not_here=(
  "*/memfd|no memory files in wasm (memfd_create, mapped views): the EMS pages live in one buffer"
  "Settings.ValidValues|PC98_EMS_STORE=memfd reads as the buffer store, the only one wasm has"
  "SjisTables.*|compares with the C library's CP932 converter, which emscripten's iconv lacks"
  "WaveSoxTest.*|runs sox, and wasm starts no process"
  "DosGatherTest.BytesTheHostRefusesWhenTheyAreWrittenFailTheClose|sets a file-size limit (setrlimit), which wasm has not"
  "RawWaveTest.BytesTheHostRefusesLateStillFailTheSaveAndTheStore|sets a file-size limit (setrlimit), which wasm has not"
  "DosCopyTest.AHostThatStopsTakingBytesEndsTheCopyShortAndTheWriteFails|sets a file-size limit (setrlimit), which wasm has not"
  "DosCopyTest.CopiesTheCountFromPositionToPositionWholeOrInPart:DosCopyTest.ASourceShorterThanAskedGivesItsWholePiecesAndLeavesTheRest:DosCopyTest.GatheredBytesOfEitherFileAreTheHostsBeforeTheCopy:DosCopyTest.TakesTheTimeOfTheReadsAndWritesItStandsFor|the browser's DOS copies nothing between two files (no kernel copy there): the program's reads and writes do it, as the refusals' tests check"
  "VxTest.AMultiTrackSaveAndLoadAreTheSameWithAndWithoutTheMachinesCopy|compares DOS's copy with the program's reads and writes, and the browser's DOS copies nothing"
  "DosHugeFileTest.*|emscripten 3.1.6 reports a host file's size modulo 4 GiB"
  "RawWaveTest.FilesOfFourGibOrMoreAreRefused|emscripten 3.1.6 reports a host file's size modulo 4 GiB"
  "DosTest.LongHostNamesGetStableAliasesAndOpenWhole|emscripten's stat gives whole seconds: a file added within the second of the last listing is not listed until the next"
  "FileSelectorTest.ALongNameKeepsToItsBuffer|emscripten's stat gives whole seconds: a file added within the second of the last listing is not listed until the next"
  "DosOneNameOneFileTest.CreatingManyFilesReadsTheFolderOnce|emscripten's stat gives whole seconds: the folder is read again before each name it does not hold"
)

filter=
for entry in "${not_here[@]}"; do
  filter+="${filter:+:}${entry%%|*}"
done
echo "unit suites under node, without:"
for entry in "${not_here[@]}"; do
  printf '  %s: %s\n' "${entry%%|*}" "${entry#*|}"
done

failures=0
suites=0
for suite in "$build"/tests/test_*.js; do
  suites=$((suites + 1))
  if ! (cd "$(dirname "$suite")" && node --no-experimental-fetch "$(basename "$suite")" --gtest_brief=1 "--gtest_filter=-$filter"); then
    echo "FAILED: $(basename "$suite")"
    failures=$((failures + 1))
  fi
done
if [ "$suites" -eq 0 ]; then
  echo "no unit suites in $build/tests"
  exit 1
fi
echo "unit suites under node: $((suites - failures)) of $suites passed"
exit $((failures > 0))
