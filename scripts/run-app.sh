#!/usr/bin/env bash
# Installs what Mirvanto needs, builds it and starts it. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/host/mirvanto "$@"
else
  # No desktop session (a server or a container): start under a virtual X server.
  exec xvfb-run -a ./build/host/mirvanto "$@"
fi
