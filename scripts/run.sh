#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#   ./scripts/run.sh                 against the configured event server
#   ./scripts/run.sh --local-server  against a local test server on 127.0.0.1
#
# With --local-server the fake event server (tests/support, program tovra-fake-server) runs
# in the background on a free port for as long as the program runs, and the program runs
# with a configuration folder and installation file of its own in a temporary folder:
# the user's own configuration is not touched.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

local_server=0
args=()
for a in "$@"; do
  case "$a" in
    --local-server) local_server=1 ;;
    *) args+=("$a") ;;
  esac
done

ensure_packages "${TOVRA_BUILD_PACKAGES[@]}"
build_tovra RelWithDebInfo

if [ "$local_server" -eq 0 ]; then
  exec "$TOVRA_BUILD/tovra-praxen" "${args[@]}"
fi

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/tovra-local-server.XXXXXX")"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The fake server speaks with the development key material.
TOVRA_INSTALLATION_FILE="$TOVRA_ROOT/config/installation.dev.ini" \
  "$TOVRA_BUILD/tests/tovra-fake-server" --port 0 >"$run_dir/server.out" &
server_pid=$!

base_url=""
for _ in $(seq 1 100); do
  base_url="$(head -n 1 "$run_dir/server.out" 2>/dev/null || true)"
  [ -n "$base_url" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The local test server did not start." >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$base_url" ]; then
  echo "The local test server did not report its address." >&2
  exit 1
fi

# The program's installation file for this run: the development values, with the event
# server and the card provider pointed at the local server.
sed -e "s|^event_server_base_url=.*|event_server_base_url=$base_url|" \
    -e "s|^payment_provider_base_url=.*|payment_provider_base_url=$base_url/stripe|" \
    "$TOVRA_ROOT/config/installation.dev.ini" >"$run_dir/installation.ini"
mkdir -p "$run_dir/config"

echo "Local test server: $base_url (configuration in $run_dir/config)"
status=0
TOVRA_INSTALLATION_FILE="$run_dir/installation.ini" \
TOVRA_CONFIG_DIR="$run_dir/config" \
TOVRA_SERVER_BASE_URL="$base_url" \
  "$TOVRA_BUILD/tovra-praxen" "${args[@]}" || status=$?
exit "$status"
