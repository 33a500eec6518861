#!/usr/bin/env bash
# Set-up, build, and start the suite's main job: the report writer (ledrow) over the agency
# folder the fixed-folder settings name (TESS_KVRATE_DIR, else $XDG_DATA_HOME/tessarin/KVRate/).
# When that folder holds no quotes yet, a sample agency is made there first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "ledrow needs a display: run this in a desktop session, or set QT_QPA_PLATFORM" >&2
  echo "(QT_QPA_PLATFORM=xcb with an X server such as Xvfb, or QT_QPA_PLATFORM=offscreen to run unseen)." >&2
  exit 1
fi
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
build/bin/ledrow-sample --if-missing
exec build/bin/ledrow "$@"
