#!/usr/bin/env bash
# build_pages.sh UI_FOLDER STAMP
# Runs the page build. Several build folders share ui/, so the build holds a
# lock (asset_gen takes the same one while it reads ui/out).
set -euo pipefail
ui=$1 stamp=$2
exec 9<"$ui/package.json"
flock 9
cd "$ui"
NEXT_TELEMETRY_DISABLED=1 npm run build --silent
touch "$stamp"
