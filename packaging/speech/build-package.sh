#!/usr/bin/env bash
# Makes quorline-speech_<version>_amd64.deb: the recogniser and the neural
# voices that scripts/setup builds from their pinned registry packages
# (scripts/setup-whisper, scripts/setup-neural-voice, scripts/setup-kokoro),
# each carried into /usr/lib/quorline/<part>/, where the release variant
# looks for them. Nothing is fetched here, at
# install or at run time.
#   build-package.sh OUTPUT_DIR VERSION
# The parts come from QUORLINE_WHISPER_HOME, QUORLINE_PIPER_HOME and
# QUORLINE_KOKORO_HOME (by default /opt/quorline/<part>).
set -euo pipefail
out="$1" version="$2"
here="$(cd "$(dirname "$0")" && pwd)"
whisper="${QUORLINE_WHISPER_HOME:-/opt/quorline/whisper}"
piper="${QUORLINE_PIPER_HOME:-/opt/quorline/piper}"
kokoro="${QUORLINE_KOKORO_HOME:-/opt/quorline/kokoro}"
name=quorline-speech
deb="$out/${name}_${version}_amd64.deb"

for need in "$whisper/venv/bin/python3" "$whisper/models/base/model.bin" \
            "$piper/venv/bin/python3" "$piper/voices/en_US-joe-medium.onnx" \
            "$kokoro/venv/bin/python3" "$kokoro/model/kokoro-v1.0.int8.onnx"; do
  [ -e "$need" ] || { echo "speech package: $need is missing: run scripts/setup" >&2; exit 1; }
done

# The staging hard-links the installed parts, which every build on the
# machine shares: linking and unlinking them changes their inodes while
# another build's dpkg-deb is reading them ("file changed as we read it"),
# so builds of this package take turns, from staging to clean-up.
exec 9>/tmp/quorline-speech-package.lock
flock 9

stage="$out/speech-package"
rm -rf "$stage" "$deb"
trap 'rm -rf "$stage"' EXIT
lib="$stage/usr/lib/quorline"
mkdir -p "$lib" "$stage/DEBIAN"

# A part's folder as it runs: its Python environment moves as a whole (its
# interpreter is the system's, named by pyvenv.cfg), without the entry-point
# scripts and activate files that name the folder it was built in, without
# pip (nothing is installed into it afterwards) and without byte code, which
# postinst compiles in place.
# The copy is of hard links where the folders share a file system: the parts
# are a gigabyte and more, and disk is short on a build machine.
carry() { # carry SOURCE PART
  local from="$1" to="$lib/$2"
  cp -al "$from" "$to" 2>/dev/null || { rm -rf "$to"; cp -a "$from" "$to"; }
  rm -f "$to"/.installed-*
  find "$to/venv/bin" -mindepth 1 \! -name 'python*' -delete
  rm -rf "$to"/venv/lib/python3*/site-packages/pip "$to"/venv/lib/python3*/site-packages/pip-*.dist-info
  find "$to" -name __pycache__ -prune -exec rm -rf {} +
  find "$to" -name '*.py[co]' -delete
}
carry "$whisper" whisper
carry "$piper" piper
carry "$kokoro" kokoro

doc="$stage/usr/share/doc/$name"
mkdir -p "$doc" "$stage/usr/share/lintian/overrides"
cp "$here/copyright" "$doc/copyright"
gzip -9nc "$here/changelog" > "$doc/changelog.gz"
cp "$here/lintian-overrides" "$stage/usr/share/lintian/overrides/$name"
install -m 0755 "$here/postinst" "$here/prerm" "$stage/DEBIAN/"

# Files as Debian ships them (debian_modes.py). The libraries are not
# stripped: the ones auditwheel patched no longer load once strip has
# rewritten them.
python3 "$here/debian_modes.py" "$stage/usr"

# The libraries the bundled extension modules link, outside the ones they
# bring along.
mapfile -t objects < <(find "$lib" -type f \( -name '*.so' -o -name '*.so.*' \) -print)
libdirs=()
while read -r d; do libdirs+=("-l$d"); done < <(printf '%s\n' "${objects[@]}" | xargs -n1 dirname | sort -u)
mkdir -p "$stage/debian"
echo "Source: $name" > "$stage/debian/control"
shlibs="$(cd "$stage" && dpkg-shlibdeps -O --ignore-missing-info "${libdirs[@]}" -e"${objects[@]}" 2>"$out/speech-shlibdeps.log" \
          | sed -n 's/^shlibs:Depends=//p')"
rm -rf "$stage/debian"
[ -n "$shlibs" ] || { cat "$out/speech-shlibdeps.log" >&2; echo "speech package: dpkg-shlibdeps gave nothing" >&2; exit 1; }

py="$(readlink -f "$whisper/venv/bin/python3")"
pyver="$("$py" -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
pynext="$("$py" -c 'import sys; print("%d.%d" % (sys.version_info[0], sys.version_info[1] + 1))')"
size="$(du -sk --apparent-size "$stage/usr" | cut -f1)"
cat > "$stage/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: amd64
Maintainer: Quorline maintainers <maintainers@quorline.app>
Installed-Size: $size
Depends: python3 (>= $pyver), python3 (<< $pynext), $shlibs
Enhances: quorline
Section: sound
Priority: optional
Homepage: https://quorline.app
Description: speech recogniser and neural voices for Quorline
 The whisper base model with faster-whisper and CTranslate2, which Quorline
 dictates with: cased, punctuated text in many languages. The neural voices
 it reads with (Kokoro-82M and its voices, and piper, with onnxruntime), each
 in a Python environment of its own under /usr/lib/quorline. Without this
 package Quorline dictates with pocketsphinx, in English only, and reads with
 its other voices.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
# gzip: lintian reads no zstd member, and xz takes minutes on this size.
dpkg-deb --root-owner-group -Zgzip -z6 --build "$stage" "$deb" >/dev/null
echo "speech package: $deb ($(du -h "$deb" | cut -f1), $((size / 1024)) MB installed)" >&2
