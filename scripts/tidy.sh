#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over every C++ file of the tree; fails on any finding.
#
# The compile commands are those of a clang build of its own ($TIDY_BUILD, default build-tidy),
# configured and never built: no precompiled headers (clang-tidy reads no PCH it did not
# make), the fuzz targets and the benchmarks included. The browser host's files, which only
# em++ compiles, are checked with em++'s own flags. A tracked .cpp file that none of these
# compiles is an error, so a new folder cannot slip past; so is the literal rewriter's, which
# the configure step builds.
#
#   TIDY_JOBS   files checked at a time (default: the number of processors)
#   TIDY_FILES  a regular expression: check only the files it matches (default: all)
#   TIDY_WITHOUT_WEB=1  where em++ is not installed (scripts/install-deps.sh --web), leave the
#               browser host's files out, saying so
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${TIDY_BUILD:-build-tidy}
jobs=${TIDY_JOBS:-$(nproc)}
only=${TIDY_FILES:-.}

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DQUIVAR_LIBFUZZER=ON > /dev/null

web_flags=""
if command -v em++ > /dev/null; then
  web_flags=$(NODE_PATH=/usr/share/nodejs EM_NODE_JS="$(command -v node)" em++ --cflags)
elif [ "${TIDY_WITHOUT_WEB:-0}" = 1 ]; then
  echo "tidy: no em++: the browser host's files (src/host/web) are not checked"
  git ls-files 'src/host/web/*.cpp' | sed 's|^|  |'
fi

# The database clang-tidy reads: the tree's own files of the build's commands (not the files
# generated at build time), and the browser host's.
mkdir -p "$build/tidy"
git ls-files '*.cpp' | if [ -z "$web_flags" ] && [ "${TIDY_WITHOUT_WEB:-0}" = 1 ]; then
  grep -v '^src/host/web/'
else
  cat
fi > "$build/tidy/tracked.txt"
python3 - "$root" "$build" "$web_flags" << 'EOF'
import json, os, shlex, sys
root, build, web_flags = sys.argv[1], sys.argv[2], sys.argv[3]
tracked = {os.path.join(root, line.strip()) for line in open(os.path.join(build, "tidy/tracked.txt"))}
entries = [e for e in json.load(open(os.path.join(build, "compile_commands.json"))) if e["file"] in tracked]
if web_flags:
    host = [e for e in entries if "/src/host/headless/" in e["file"]][0]
    for name in sorted(tracked):
        if "/src/host/web/" in name and name.endswith(".cpp"):
            args = ["clang++", *shlex.split(web_flags), "-DQUIVAR_WEB_HOST",
                    f"-I{root}/{build}/layers/host", "-std=c++20",
                    "-Wall", "-Wextra", "-Wshadow", "-Wconversion", "-Wno-sign-conversion",
                    "-fsyntax-only", name]
            entries.append({"directory": host["directory"], "arguments": args, "file": name})
# The page host's own unit tests, which only the browser build compiles: plain C++ and
# GoogleTest, checked with the native tests' include paths.
for name in sorted(tracked):
    if "/tests/web/" in name and name.endswith(".cpp"):
        entries.append({"directory": root, "file": name,
                        "arguments": ["clang++", "-std=c++20", f"-I{root}/src", f"-I{root}/tests", "-Wall",
                                      "-Wextra", "-Wshadow", "-Wconversion", "-Wno-sign-conversion",
                                      "-fsyntax-only", name]})
# The literal rewriter is built when the tree is configured (cmake/sjis_literals.cmake).
rewriter = os.path.join(root, "tools/sjis_literals.cpp")
if rewriter not in {e["file"] for e in entries}:
    entries.append({"directory": root, "file": rewriter,
                    "arguments": ["clang++", "-std=c++20", f"-I{root}/src", "-Wall", "-Wextra", "-Wshadow",
                                  "-Wconversion", "-Wno-sign-conversion", "-fsyntax-only", rewriter]})
missing = sorted(tracked - {e["file"] for e in entries})
if missing:
    print("tidy: no compile command for these files (src/host/web needs em++, or TIDY_WITHOUT_WEB=1):",
          file=sys.stderr)
    for name in missing:
        print("  " + os.path.relpath(name, root), file=sys.stderr)
    sys.exit(1)
json.dump(entries, open(os.path.join(build, "tidy/compile_commands.json"), "w"), indent=1)
EOF

log="$build/tidy/tidy.log"
start=$(date +%s)
status=0
run-clang-tidy -quiet -j "$jobs" -p "$build/tidy" "$only" > "$log" 2>&1 || status=$?
files=$(grep -c '^clang-tidy' "$log" || true)
# The findings and the compiler's errors, without the invocations, the per-file tallies and
# the colours run-clang-tidy asks for.
sed 's/\x1b\[[0-9;]*m//g' "$log" |
  grep -v -E '^(clang-tidy|[0-9]+ (warnings?|errors?)( and [0-9]+ (warnings?|errors?))? generated\.$)' || true
echo "tidy: $files files in $(($(date +%s) - start)) s with $jobs jobs (log: $log)"
if [ "$status" -ne 0 ]; then
  echo "tidy: findings (see above)" >&2
fi
exit "$status"
