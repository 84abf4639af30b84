#!/usr/bin/env bash
# build_pages.sh UI_FOLDER ASSET_GEN OUTPUT.cpp
# Runs the page build and turns its output into the asset table. Several
# build folders share ui/, so the build and the read of ui/out hold a lock.
set -euo pipefail
ui=$1 gen=$2 out=$3
exec 9<"$ui/package.json"
flock 9
cd "$ui"
NEXT_TELEMETRY_DISABLED=1 npm run build --silent
"$gen" "$ui/out" "$out" embedded_assets
