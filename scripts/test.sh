#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${TOVRA_BUILD_PACKAGES[@]}" "${TOVRA_TEST_PACKAGES[@]}"
build_tovra RelWithDebInfo
cd "$TOVRA_BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
