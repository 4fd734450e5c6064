#!/usr/bin/env bash
# Installs what Mirvanto needs, builds it and runs every test. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
cd "${MIRVANTO_BUILD_DIR:-build}"
# The core count before OMP_THREAD_LIMIT is set: GNU nproc honours it, and
# would run the tests one at a time.
jobs=$(nproc)
# Tesseract threads slow each other down badly unless OpenMP is limited.
export OMP_THREAD_LIMIT=1 QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$jobs"
# The Library tab at 100, 1,000 and 5,000 documents: UI-thread stalls and memory.
./bench/library_list_bench
