#!/usr/bin/env bash
# Installs pdf.js's decoder (npm package pdfjs-dist, pinned by the lock file) for the export tests,
# which read every exported page in the readers people view PDFs with: poppler, QtPdf and pdf.js,
# as browsers show PDFs. Idempotent: nothing is fetched again while the installed tree matches the
# lock file. Without it the export tests read the pages in the other two readers and say so.
set -euo pipefail
cd "$(dirname "$0")/../tests/tools/pdfjs_jpeg"
stamp=node_modules/.mirvanto-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if ! { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] \
       && [ -f node_modules/pdfjs-dist/image_decoders/pdf.image_decoders.mjs ]; }; then
  # The optional canvas package is for rendering whole pages; the decoder alone needs nothing.
  npm ci --omit=optional --ignore-scripts --no-audit --no-fund --loglevel=error
  echo "$want" > "$stamp"
fi
