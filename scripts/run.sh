#!/usr/bin/env bash
# Set-up, build, and start the suite's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/bin/gostrel ]; then
  exec build/bin/gostrel "$@"
fi
echo "The suite's programs are not built yet: the libraries and their tests are in build/bin and build/tests." >&2
