#!/bin/bash
# Builds the speech engine's environment in the support folder given as the
# only argument. Offline: the venv is made from Debian's own Python with the
# system's packages visible, and the engine needs nothing beyond the standard
# library, the espeak-ng library and the festival and flite voices its helper
# programs speak.
# Progress lines for the application: "##P <percent> <label>" in setup.log.
ENGINE_ENV_VERSION=1

set -u
set -o pipefail

support="${1:-}"
if [ -z "$support" ]; then
    echo "setup-env: usage: setup-env.sh SUPPORT_FOLDER" >&2
    exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=/usr/bin/python3
log="$support/setup.log"

mkdir -p "$support" || { echo "setup-env: cannot create $support" >&2; exit 1; }

progress() { printf '##P %s %s\n' "$1" "$2" >> "$log"; }
say() { printf 'setup-env: %s\n' "$1" | tee -a "$log" >&2; }
fail() { say "$1"; exit 1; }

say "building the engine environment in $support"
progress 2 "Checking Python"
[ -x "$python" ] || fail "Python 3 is missing ($python): install the Debian package python3"
"$python" -c 'import venv, ctypes, json, wave, http.server, socketserver' 2>>"$log" \
    || fail "Python's venv module is missing: install the Debian package python3-venv"

progress 15 "Checking the speech library"
"$python" - <<'PY' 2>>"$log" || fail "the espeak-ng library is missing or broken: install the Debian package espeak-ng"
import ctypes, ctypes.util
lib = ctypes.CDLL(ctypes.util.find_library("espeak-ng") or "libespeak-ng.so.1")
lib.espeak_Initialize.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
if lib.espeak_Initialize(0x02, 0, None, 0x8000) <= 0:
    raise SystemExit("espeak_Initialize failed")
PY

progress 22 "Checking the voices"
if ! voices="$("$python" -B "$here/tts_server.py" --check-voices 2>>"$log")"; then
    printf '%s\n' "$voices" >> "$log"
    fail "a voice is missing: $(printf '%s\n' "$voices" | tail -n 1)"
fi

progress 30 "Creating the Python environment"
rm -rf "$support/venv.new"
"$python" -m venv --system-site-packages --without-pip "$support/venv.new" >>"$log" 2>&1 \
    || { rm -rf "$support/venv.new"; fail "could not create the Python environment"; }

progress 60 "Checking the environment"
"$support/venv.new/bin/python3" -c 'import ctypes, json, wave, http.server, socketserver' >>"$log" 2>&1 \
    || { rm -rf "$support/venv.new"; fail "the new Python environment does not run"; }

progress 75 "Testing a voice"
if [ -f "$here/tts_server.py" ]; then
    "$support/venv.new/bin/python3" -B "$here/tts_server.py" --self-test >>"$log" 2>&1 \
        || { rm -rf "$support/venv.new"; fail "the engine's voice test failed (see $log)"; }
fi

progress 90 "Installing the environment"
rm -rf "$support/venv"
mv "$support/venv.new" "$support/venv" || fail "could not move the environment into place"
touch "$support/.engine-ready" "$support/.voice-ready" || fail "could not write the ready markers"
printf '%s\n' "$ENGINE_ENV_VERSION" > "$support/.engine-env-version.tmp" \
    && mv "$support/.engine-env-version.tmp" "$support/.engine-env-version" \
    || fail "could not write the environment version"

progress 100 "Ready"
say "done"
exit 0
