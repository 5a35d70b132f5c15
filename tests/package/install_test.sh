#!/usr/bin/env bash
# Installs the release package into a throwaway root with dpkg --root and runs
# the installed Quorline from there: its files sit in their FHS places, its
# Depends names every run-time package of scripts/setup, it starts, answers
# --version, uses the release variant's names and folders (ignoring the
# development switches), passes its self-checks, and its engine speaks with
# its voice helpers from the installed folders.
#   install_test.sh BUILD_DIR VERSION
set -uo pipefail
build="$1" version="$2"
here="$(cd "$(dirname "$0")" && pwd)"
deb="$(ls "$build"/quorline_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { echo "FAIL no package in $build (cpack -G DEB)"; exit 1; }

work="$(mktemp -d /tmp/quorline-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT
root="$work/root" home="$work/home"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "ok   $*"; }
expect() { # expect NAME COMMAND...: the command succeeds
  local name="$1"; shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# A root of its own: dpkg's database inside it; the run-time packages are on
# the host, so their absence from the root's database is forced past.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$home"
touch "$root/var/lib/dpkg/status"
if ! dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1; then
  cat "$work/dpkg.log"
  echo "FAIL dpkg --root -i $deb"
  exit 1
fi
expect "dpkg records the package as installed" \
  grep -q "^Status: install ok installed" <(dpkg --root="$root" -s quorline 2>/dev/null)

usr="$root/usr"
for f in bin/Quorline libexec/quorline/quorline-browser-bridge libexec/quorline/quorline-safari-host \
         libexec/quorline/quorline-festival libexec/quorline/quorline-flite; do
  expect "installed program /usr/$f" test -x "$usr/$f"
done
for f in share/quorline/engine/tts_server.py share/quorline/engine/setup-env.sh share/quorline/EULA.md \
         share/quorline/en.lproj/Localizable.strings share/quorline/ja.lproj/Localizable.strings \
         share/icons/hicolor/scalable/apps/quorline.svg share/man/man1/Quorline.1.gz \
         share/doc/quorline/copyright share/doc/quorline/changelog.gz; do
  expect "installed file /usr/$f" test -f "$usr/$f"
done
desktop="$usr/share/applications/quorline.desktop"
expect "the desktop entry starts /usr/bin/Quorline" grep -qx 'Exec=/usr/bin/Quorline %u' "$desktop"
expect "the desktop entry handles quorline: links" grep -qx 'MimeType=x-scheme-handler/quorline;' "$desktop"
expect "no build-tree leftovers in the package" \
  test -z "$(find "$root" -name '__pycache__' -o -name '*.dwo' -o -name 'CMakeLists.txt')"

depends="$(dpkg-deb -f "$deb" Depends)"
for p in $("$here/../../scripts/setup" --runtime); do
  expect "Depends names $p" grep -qE "(^|, )$p( |,|$)" <<<"$depends"
done

# Run as a user would, with a fresh home; the development switches are set
# to show that the release variant ignores them. No runtime folder is given:
# one under the shared /tmp would not count as the user's own.
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    QUORLINE_TEST_HOME="$work/testhome" QUORLINE_FAKE_UPDATE=9.9.9 QUORLINE_FEED_URL=https://127.0.0.1:9/feed \
    "$usr/bin/Quorline" "$@"
}

expect "--version answers the package's version" test "$(run --version 2>/dev/null)" = "Quorline $version"

paths="$(run --paths 2>"$work/paths.err")"
printf '%s\n' "$paths"
expect "--paths: the release variant" grep -qx 'variant:       release' <<<"$paths"
expect "--paths: the release bundle id" grep -qx 'bundle id:     com.quorline.app' <<<"$paths"
expect "--paths: the release support folder in the user's home, not the test home" \
  grep -qx "support dir:   $home/.local/share/Quorline" <<<"$paths"
expect "--paths: no development folder" test -z "$(grep -e ' Dev' -e testhome <<<"$paths")"

run --unit-test >"$work/unit.log" 2>&1
unit=$?
grep -E '^(FAIL|NOTE: )' "$work/unit.log"
summary="$(tail -n 1 "$work/unit.log")"
expect "--unit-test from the install: $summary" test $unit -eq 0
expect "--unit-test ran to its summary" grep -qE '^[0-9]+ passed, 0 failed$' <<<"$summary"

# The engine and its helpers, from their installed folders: every voice the
# helpers serve speaks.
expect "the installed engine finds and runs its voice helpers" \
  env -i PATH=/usr/bin:/bin HOME="$home" python3 "$usr/share/quorline/engine/tts_server.py" --check-voices

[ $failures -eq 0 ] && echo "package install: all checks passed" && exit 0
echo "package install: $failures failed"
exit 1
