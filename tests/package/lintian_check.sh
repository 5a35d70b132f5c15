#!/usr/bin/env bash
# lintian on the release packages: an error (or lintian failing) fails the
# check; warnings are shown. The speech package's bundled environments carry
# their overrides, each with its reason.
set -uo pipefail
failed=0
for deb in "$1"/quorline_*.deb "$1"/quorline-speech_*.deb; do
  [ -f "$deb" ] || { echo "lintian: no package $deb" >&2; failed=1; continue; }
  command -v lintian >/dev/null || { echo "lintian is missing: run scripts/setup" >&2; exit 1; }
  lintian --fail-on error --tag-display-limit 0 "$deb"
  rc=$?
  if [ $rc -ne 0 ]; then echo "lintian: failed ($rc) on $deb" >&2; failed=1; continue; fi
  echo "lintian: no errors in $(basename "$deb")"
done
exit $failed
