#!/usr/bin/env bash
# Installs what Mirvanto needs, builds it and runs every test. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
cd "${MIRVANTO_BUILD_DIR:-build}"
# Tesseract threads slow each other down badly unless OpenMP is limited.
export OMP_THREAD_LIMIT=1 QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)"
# The Library tab at 100, 1,000 and 5,000 documents: UI-thread stalls and memory.
./bench/library_list_bench
