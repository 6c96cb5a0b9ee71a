#!/usr/bin/env bash
# The HTML report in a real browser: Debian's chromium, headless, driven by
# puppeteer-core (pinned by tests/browser/package-lock.json, installed into the
# build tree; it downloads no browser). Leaves a screenshot at
# build/native/report-check/report.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
jotwick_need build
jotwick_need_browser

cmake --preset native >/dev/null
cmake --build --preset native -j "${JOTWICK_JOBS:-$(nproc)}" --target jotwick_tool

driver=build/native/browser
mkdir -p "$driver"
if ! cmp -s tests/browser/package-lock.json "$driver/package-lock.json" || [ ! -d "$driver/node_modules" ]; then
    cp tests/browser/package.json tests/browser/package-lock.json "$driver/"
    (cd "$driver" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
cp tests/browser/check_report.mjs "$driver/"
node "$driver/check_report.mjs" "$PWD/build/native/tools/jotwick" "$PWD/build/native/report-check" \
    "$(command -v chromium)"
