#!/usr/bin/env bash
# What the README's two commands share: installing Debian packages and building.
set -euo pipefail

TOVRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOVRA_BUILD="${TOVRA_BUILD:-$TOVRA_ROOT/build}"
# The build with AddressSanitizer and UBSan keeps a folder of its own.
TOVRA_SANITIZE_BUILD="${TOVRA_SANITIZE_BUILD:-$TOVRA_ROOT/build-sanitize}"

TOVRA_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-pdf-dev libqt6pdf6 libqt6pdfwidgets6
  libpugixml-dev libpcre2-dev libcurl4-openssl-dev
  libgtest-dev libbenchmark-dev
)
TOVRA_TEST_PACKAGES=(libssl-dev openssl python3-xlrd xvfb curl ca-certificates)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages of the arguments that are not installed yet.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

build_tovra() {
  local type="${1:-RelWithDebInfo}"
  shift || true
  cmake -S "$TOVRA_ROOT" -B "$TOVRA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  cmake --build "$TOVRA_BUILD" -j"$(nproc)"
}
