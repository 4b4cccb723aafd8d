#!/usr/bin/env bash
# Builds, then writes a PNG of every form and dialog into a folder, as the layout test opens
# them: filled with demo data and long texts, at the size each opens with and at its
# minimum size (file names: <form>-<width>x<height>.png).
#   ./scripts/screens.sh [folder]      default: build/screens
# The windows are drawn off screen: no display is needed. The layout test's findings, if
# any, are printed as well; the screens are written either way.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

folder="${1:-$TOVRA_BUILD/screens}"
ensure_packages "${TOVRA_BUILD_PACKAGES[@]}"
build_tovra RelWithDebInfo

mkdir -p "$folder"
folder="$(cd "$folder" && pwd)"
rm -f "$folder"/*.png
status=0
# The test pins its own platform (offscreen), time zone, locale and installation file.
TOVRA_SCREENS_DIR="$folder" "$TOVRA_BUILD/tests/ui_Layout_test" --gtest_brief=1 || status=$?
count="$(find "$folder" -maxdepth 1 -name '*.png' | wc -l)"
echo "$count screens in $folder"
if [ "$status" -ne 0 ]; then
  echo "The layout test found faults (above)." >&2
fi
exit "$status"
