#!/usr/bin/env bash
# lintian on the release package: an error (or lintian failing) fails the
# check; warnings are shown.
set -uo pipefail
deb="$(ls "$1"/quorline_*.deb)" || exit 1
command -v lintian >/dev/null || { echo "lintian is missing: run scripts/setup" >&2; exit 1; }
lintian --fail-on error --tag-display-limit 0 "$deb"
rc=$?
if [ $rc -ne 0 ]; then echo "lintian: failed ($rc) on $deb" >&2; exit 1; fi
echo "lintian: no errors in $(basename "$deb")"
