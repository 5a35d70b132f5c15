#!/bin/bash
# Downloads the dictation model into "models" of the support folder given as
# the only argument, from the address in QUORLINE_MODEL_URL. The download goes to a hidden ".part" file beside the
# model and is renamed into place only when it is complete; a failed download
# leaves nothing but that ".part" file.
set -u

support="${1:-}"
if [ -z "$support" ]; then
    echo "fetch-whisper: usage: fetch-whisper.sh SUPPORT_FOLDER" >&2
    exit 2
fi
name="ggml-large-v3-turbo-q5_0.bin"
size=574041195
# The download address is a setting of the installation, not of this script.
url="${QUORLINE_MODEL_URL:-}"
models="$support/models"
model="$models/$name"
part="$models/.$name.part"

if [ -f "$model" ]; then
    echo "fetch-whisper: the model is already installed"
    exit 0
fi
if [ -z "$url" ]; then
    echo "fetch-whisper: no download address is set (QUORLINE_MODEL_URL); the model cannot be downloaded"
    exit 1
fi
mkdir -p "$models" || { echo "fetch-whisper: cannot create $models"; exit 1; }
if ! command -v curl >/dev/null 2>&1; then
    echo "fetch-whisper: curl is missing, the model cannot be downloaded"
    exit 1
fi
if ! err="$(curl --fail --location --silent --show-error --connect-timeout 20 \
        --continue-at - --output "$part" "$url" 2>&1)"; then
    reason="$(printf '%s\n' "$err" | tail -n 1)"
    echo "fetch-whisper: download failed${reason:+ ($reason)}; try again when online"
    exit 1
fi
got="$(stat -c %s "$part" 2>/dev/null || echo 0)"
if [ "$got" != "$size" ]; then
    echo "fetch-whisper: the download is incomplete ($got of $size bytes); it resumes next time"
    exit 1
fi
mv "$part" "$model" || { echo "fetch-whisper: could not move the model into place"; exit 1; }
echo "fetch-whisper: the model is installed"
exit 0
