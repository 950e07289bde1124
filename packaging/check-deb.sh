#!/usr/bin/env bash
# Checks the Debian package that `make deb` built in BUILD (default build): its control
# fields and its files as dpkg-deb shows them, then installs it with apt-get, runs both
# commands from the PATH, and removes it again (also when a check fails).
set -euo pipefail
build=${1:-build}

fail() {
  echo "check-deb: $*" >&2
  exit 1
}

version=$("$build/quivar-convert" --version | awk '{print $3}')
arch=$(dpkg --print-architecture)
deb="$build/quivar_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb (make deb builds it)"

info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quivar ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the build says $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
# A package for each library the executables link; the fonts are compiled in, so neither
# they nor the font libraries are needed at run time.
depends_names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for dep in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16 libsndfile1 libsoxr0; do
  echo "$depends_names" | grep -qx "$dep" || fail "Depends lacks $dep: $depends"
done
for dep in xfonts-base libfreetype6 libfontconfig1; do
  if echo "$depends_names" | grep -qx "$dep"; then fail "Depends names $dep, which nothing run needs: $depends"; fi
done
echo "$info" | grep -q '^ Description: ' || fail "no Description"

# Exactly the installed tree under /usr: nothing from the build or the tests.
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$(sort <<'END'
./usr/bin/quivar
./usr/bin/quivar-convert
./usr/share/applications/quivar.desktop
./usr/share/icons/hicolor/48x48/apps/quivar.png
./usr/share/icons/hicolor/64x64/apps/quivar.png
./usr/share/icons/hicolor/128x128/apps/quivar.png
./usr/share/man/man1/quivar.1.gz
./usr/share/man/man1/quivar-convert.1.gz
./usr/share/mime/packages/quivar.xml
END
)
[ "$files" = "$expected" ] || fail "the package holds:
$files
expected:
$expected"
if dpkg-deb --contents "$deb" | awk '{print $NF}' | grep -v '^\./usr/' | grep -q .; then
  fail "files outside /usr: $(dpkg-deb --contents "$deb" | awk '{print $NF}' | grep -v '^\./usr/')"
fi
echo "check-deb: $deb: quivar $version ($arch), Depends: $depends"
echo "check-deb: $(echo "$files" | wc -l) files, all under /usr"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
remove() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge quivar > /dev/null 2>&1 || true; }
trap remove EXIT

export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! $sudo apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" > "$log" 2>&1; then
  cat "$log"
  fail "apt-get install $deb failed"
fi
rm -f "$log"
dpkg-query -W -f='${Status} ${Version}\n' quivar | grep -q "install ok installed $version" || fail "quivar is not installed"

# Both commands from the PATH (the package's, not a `make install` in /usr/local), in an
# empty directory.
work=$(mktemp -d)
(
  cd "$work"
  export PATH=/usr/bin:/bin
  [ "$(command -v quivar)" = /usr/bin/quivar ] || fail "quivar on the PATH is $(command -v quivar)"
  quivar /? > help.txt || fail "quivar /? exited $?"
  grep -q "Ver$version\$" help.txt || fail "quivar /? does not name Ver$version"
  quivar-convert --help | grep -q '^usage: quivar-convert' || fail "quivar-convert --help"
  [ "$(quivar-convert --version)" = "quivar-convert (QUIVAR) $version" ] || fail "quivar-convert --version"
  [ "$(man -w quivar)" = /usr/share/man/man1/quivar.1.gz ] || fail "man -w quivar: $(man -w quivar)"
  desktop-file-validate /usr/share/applications/quivar.desktop || fail "desktop-file-validate"
  # shared-mime-info's trigger has read the package's types into the system database.
  if command -v update-mime-database > /dev/null; then
    grep -q 'audio/x-quivar-vx:\*\.vx$' /usr/share/mime/globs2 || fail "the MIME database lacks audio/x-quivar-vx"
  fi
  echo "check-deb: installed; quivar /? and quivar-convert --help ran from the PATH"
)
rm -rf "$work"

trap - EXIT
$sudo apt-get remove -y -qq --purge quivar > /dev/null 2>&1 || fail "apt-get remove quivar failed"
[ ! -e /usr/bin/quivar ] && [ ! -e /usr/bin/quivar-convert ] || fail "the commands are still there after removal"
! dpkg-query -W -f='${Status}\n' quivar 2>/dev/null | grep -q 'install ok installed' || fail "quivar is still installed"
echo "check-deb: removed again"
