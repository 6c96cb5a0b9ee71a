#!/usr/bin/env bash
# The main job: builds the library and the jotwick tool, then shows it at work.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
jotwick_need build test

cmake --preset native >/dev/null
cmake --build --preset native -j "${JOTWICK_JOBS:-$(nproc)}"

if [ -x build/native/tools/jotwick ]; then
    bash scripts/demo-tool.sh build/native/tools/jotwick
else
    build/native/examples/support_tour
fi
