#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./scripts/test.sh [ctest arguments]              the normal build (build/)
#   ./scripts/test.sh --sanitize [ctest arguments]   a build with AddressSanitizer and UBSan
#                                                    in build-sanitize/: a memory fault, a leak
#                                                    outside Qt and pdfium (tests/lsan.supp) or
#                                                    undefined behaviour fails the test
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

sanitize=0
args=()
for a in "$@"; do
  case "$a" in
    --sanitize) sanitize=1 ;;
    *) args+=("$a") ;;
  esac
done

ensure_packages "${TOVRA_BUILD_PACKAGES[@]}" "${TOVRA_TEST_PACKAGES[@]}"
if [ "$sanitize" -eq 1 ]; then
  TOVRA_BUILD="$TOVRA_SANITIZE_BUILD"
  build_tovra RelWithDebInfo -DTOVRA_SANITIZE=ON
else
  build_tovra RelWithDebInfo
fi
cd "$TOVRA_BUILD"
ctest --output-on-failure -j"$(nproc)" "${args[@]}"
