#!/usr/bin/env bash
# Runs a command on a private desktop (Xvfb, openbox, D-Bus with the
# accessibility bus, SDL's disk audio): tests/desktop/bed.sh [--tray] -- cmd...
# Uses the launcher of the build in $QUORLINE_BUILD_DIR (default build/).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
exec "${QUORLINE_BUILD_DIR:-$root/build}/bin/quorline-desktop-bed" "$@"
