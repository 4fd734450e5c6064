#!/usr/bin/env bash
# Installs the on-device language-model engine (llama.cpp through node-llama-cpp) for the model
# child process from the committed lock file, without the optional GPU packages. Idempotent:
# nothing is fetched again while the installed tree matches the lock file.
set -euo pipefail
cd "$(dirname "$0")/../runtime/llm-child"

if ! command -v node >/dev/null 2>&1; then
  echo "install-llm-engine: Node.js is missing; the application will run in pattern mode." >&2
  exit 1
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "install-llm-engine: Node.js 20 or later is needed (found $(node --version))." >&2
  exit 1
fi
if ! command -v npm >/dev/null 2>&1; then
  # Debian's own nodejs package ships without npm; the NodeSource build includes it and
  # conflicts with Debian's npm package, so only ask for npm when it is truly absent.
  apt-get install -y --no-install-recommends npm
fi

stamp=node_modules/.mirvanto-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] \
   && [ -f node_modules/node-llama-cpp/package.json ] \
   && [ -f node_modules/@node-llama-cpp/linux-x64/package.json ]; then
  exit 0
fi
# --ignore-scripts: the package's post-install step would try to download or build llama.cpp
# when its prebuilt binary does not load; the prebuilt CPU binary is all we use.
npm ci --omit=optional --ignore-scripts --no-audit --no-fund --loglevel=error
echo "$want" > "$stamp"
