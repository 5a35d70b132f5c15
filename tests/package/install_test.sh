#!/usr/bin/env bash
# Installs the release package (with "speech", the speech package too) into
# a throwaway root with dpkg --root and runs the installed Quorline from
# there: its files sit in their FHS places, its Depends names every run-time
# package of scripts/setup, it starts, answers --version, uses the release
# variant's names and folders (ignoring the development switches), passes its
# self-checks, its engine speaks with its voice helpers from the installed
# folders, and on the desktop bed a take held with the voice key lands in a
# field (whisper's with the speech package, else pocketsphinx's).
#   install_test.sh BUILD_DIR VERSION main|speech
set -uo pipefail
build="$1" version="$2" mode="${3:-main}"
here="$(cd "$(dirname "$0")" && pwd)"
deb="$(ls "$build"/quorline_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { echo "FAIL no package in $build (cpack -G DEB)"; exit 1; }
debs=("$deb")
if [ "$mode" = speech ]; then
  speech_deb="$(ls "$build"/quorline-speech_*.deb 2>/dev/null | head -n 1)"
  [ -n "$speech_deb" ] || { echo "FAIL no speech package in $build (packaging/speech/build-package.sh)"; exit 1; }
  debs+=("$speech_deb")
fi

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
started=$SECONDS
if ! dpkg --root="$root" --force-depends --force-script-chrootless -i "${debs[@]}" >"$work/dpkg.log" 2>&1; then
  cat "$work/dpkg.log"
  echo "FAIL dpkg --root -i ${debs[*]}"
  exit 1
fi
echo "package install: dpkg -i took $((SECONDS - started)) s"
expect "dpkg records the package as installed" \
  grep -q "^Status: install ok installed" <(dpkg --root="$root" -s quorline 2>/dev/null)
expect "the package recommends the speech package" \
  grep -qE '(^|, )quorline-speech( |,|$)' <<<"$(dpkg-deb -f "$deb" Recommends)"
if [ "$mode" = speech ]; then
  expect "dpkg records the speech package as installed" \
    grep -q "^Status: install ok installed" <(dpkg --root="$root" -s quorline-speech 2>/dev/null)
  lib="$root/usr/lib/quorline"
  for f in whisper/venv/bin/python3 whisper/models/base/model.bin whisper/models/base/tokenizer.json \
           piper/venv/bin/python3 piper/voices/en_US-joe-medium.onnx piper/voices/en_US-joe-medium.onnx.json \
           kokoro/venv/bin/python3 kokoro/model/kokoro-v1.0.int8.onnx kokoro/model/vocab.json kokoro/voices/af_heart.bin; do
    expect "installed speech part /usr/lib/quorline/$f" test -e "$lib/$f"
  done
  expect "the recogniser's environment runs from its installed place" \
    "$lib/whisper/venv/bin/python3" -I -c 'import faster_whisper, ctranslate2'
  expect "the neural voice's environment runs from its installed place" \
    "$lib/piper/venv/bin/python3" -I -c 'import piper, onnxruntime'
  expect "the Kokoro model's environment runs from its installed place" \
    "$lib/kokoro/venv/bin/python3" -I -c 'import numpy, onnxruntime'
  expect "postinst compiled the environments' byte code" \
    test -n "$(find "$lib/whisper/venv/lib" -name '*.pyc' -print -quit)"
fi

usr="$root/usr"
for f in bin/Quorline libexec/quorline/quorline-browser-bridge \
         libexec/quorline/quorline-festival libexec/quorline/quorline-flite; do
  expect "installed program /usr/$f" test -x "$usr/$f"
done
expect "no Safari host on a system without Safari" test ! -e "$usr/libexec/quorline/quorline-safari-host"
for f in share/quorline/engine/tts_server.py share/quorline/engine/setup-env.sh \
         share/quorline/recogniser/whisper_server.py share/quorline/recogniser/whisper_stream.py \
         share/quorline/recogniser/fetch-whisper.sh share/quorline/EULA.md \
         share/quorline/en.lproj/Localizable.strings share/quorline/ja.lproj/Localizable.strings \
         share/icons/hicolor/scalable/apps/quorline.svg share/man/man1/Quorline.1.gz \
         share/doc/quorline/copyright share/doc/quorline/changelog.gz; do
  expect "installed file /usr/$f" test -f "$usr/$f"
done
desktop="$usr/share/applications/quorline.desktop"
expect "the desktop entry starts /usr/bin/Quorline" grep -qx 'Exec=/usr/bin/Quorline %u' "$desktop"
expect "the desktop entry handles quorline: links" grep -qx 'MimeType=x-scheme-handler/quorline;' "$desktop"
expect "no build-tree leftovers in the package" \
  test -z "$(find "$root" -path "$root/usr/lib/quorline" -prune -o \( -name '__pycache__' -o -name '*.dwo' -o -name 'CMakeLists.txt' \) -print)"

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
    QUORLINE_WHISPER_HOME=/opt/quorline/whisper QUORLINE_WHISPER_MODEL=small \
    "$usr/bin/Quorline" "$@"
}

# The release variant's engine port is the machine's one: installed checks of
# two builds on one machine (two clones' scripts/test) take turns from here.
exec 9>/tmp/quorline-release-engine.lock
flock 9

expect "--version answers the package's version" test "$(run --version 2>/dev/null)" = "Quorline $version"

paths="$(run --paths 2>"$work/paths.err")"
printf '%s\n' "$paths"
expect "--paths: the release variant" grep -qx 'variant:       release' <<<"$paths"
expect "--paths: the release bundle id" grep -qx 'bundle id:     com.quorline.app' <<<"$paths"
expect "--paths: the release support folder in the user's home, not the test home" \
  grep -qx "support dir:   $home/.local/share/Quorline" <<<"$paths"
expect "--paths: no development folder" test -z "$(grep -e ' Dev' -e testhome -e /opt/ <<<"$paths")"
if [ "$mode" = speech ]; then model="$root/usr/lib/quorline/whisper/models/base"
else model=/usr/share/pocketsphinx/model/en-us; fi
expect "--paths: dictation's model is $model" grep -qx "whisper model: $model" <<<"$paths"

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

# The installed program as a user runs it, on a desktop of its own, with a
# real key press over the disk microphone.
started=$SECONDS
if "$build/bin/quorline-desktop-bed" --tray -- "$build/bin/quorline-installed-app-check" "$root" "$mode"; then
  pass "the installed Quorline dictates ($mode) on the desktop bed"
else
  fail "the installed Quorline dictates ($mode) on the desktop bed"
fi
echo "package install: the desktop run took $((SECONDS - started)) s"

# A reading through the installed engine (its Kokoro helper with the speech
# package), then the packages purged: nothing of ours runs on deleted files,
# and nothing of ours is left under /usr/share/quorline.
data="$work/engine-data"
voice=af_slt
[ "$mode" = speech ] && voice=af_heart
env -i PATH=/usr/bin:/bin HOME="$home" QUORLINE_DATA_DIR="$data" QUORLINE_HTTP_PORT=0 \
  QUORLINE_KOKORO_HOME="$root/usr/lib/quorline/kokoro" QUORLINE_PIPER_HOME="$root/usr/lib/quorline/piper" \
  QUORLINE_KOKORO_THREADS=2 QUORLINE_KOKORO_SPIN=0 \
  python3 -B "$usr/share/quorline/engine/tts_server.py" >/dev/null 2>&1 &
engine=$!
PYTHONPATH="$here/../engine-python" python3 -B - "$data/tts.sock" "$voice" <<'PY' >"$work/reading.log" 2>&1
import os, sys, time
import running_engine
path, voice = sys.argv[1:]
deadline = time.monotonic() + running_engine.START_LIMIT
while not os.path.exists(path) and time.monotonic() < deadline:
    time.sleep(0.1)
reply = running_engine.ask(path, "The packages are removed after this reading.", voice)
print(reply)
sys.exit(0 if reply and reply.get("status") == "ok" else 1)
PY
expect "the installed engine reads with $voice before the purge" test $? -eq 0
# (The pattern does not match its own grep's command line.)
running_ours() { grep -lsE "$root/(usr)/" /proc/[0-9]*/cmdline 2>/dev/null; }
expect "the engine and its helpers run from the installed files" test -n "$(running_ours)"
# The engine, its helpers and the check above (run as by hand, without -B)
# all imported the engine's modules: none wrote byte code beside them.
expect "nothing wrote byte code beside the installed engine" \
  test -z "$(find "$usr/share/quorline" -name __pycache__ -print -quit)"
purged=(quorline)
[ "$mode" = speech ] && purged=(quorline-speech quorline)
if dpkg --root="$root" --force-depends --force-script-chrootless --purge "${purged[@]}" >"$work/purge.log" 2>&1; then
  pass "dpkg --purge ${purged[*]}"
else
  cat "$work/purge.log"; fail "dpkg --purge ${purged[*]}"
fi
wait "$engine" 2>/dev/null
left="$(running_ours)"
[ -z "$left" ] || for f in $left; do tr '\0' ' ' <"$f"; echo; done
expect "the purge stopped every engine and helper running from the packages" test -z "$left"
expect "the purge left no file under /usr/share/quorline" test ! -e "$usr/share/quorline"

[ $failures -eq 0 ] && echo "package install: all checks passed" && exit 0
echo "package install: $failures failed"
exit 1
