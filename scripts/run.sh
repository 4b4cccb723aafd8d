#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#   ./scripts/run.sh                 against the configured event server
#   ./scripts/run.sh --local-server  against a local test server on 127.0.0.1
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${TOVRA_BUILD_PACKAGES[@]}"
build_tovra RelWithDebInfo
exec "$TOVRA_BUILD/tovra-praxen" "$@"
