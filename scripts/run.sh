#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#   ./scripts/run.sh                 against the servers of the installation file found;
#                                    without one of a real deployment, as --local-server
#   ./scripts/run.sh --local-server  against a local test server on 127.0.0.1
#
# The installation file of a real deployment is $TOVRA_INSTALLATION_FILE, else an
# installation.ini beside the program that is not the development copy the build puts
# there (config/installation.dev.ini, byte for byte), else
# /etc/tovra-praxen/installation.ini. The development copy names loopback servers where
# nothing listens, so without a real file the local test server is started in its place.
#
# With the local server the fake event server (tests/support, program tovra-fake-server)
# runs in the background on a free port for as long as the program runs, and the program
# runs with a configuration folder and installation file of its own in a temporary folder:
# the user's own configuration is not touched.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TOVRA_SYSTEM_INSTALLATION_FILE="${TOVRA_SYSTEM_INSTALLATION_FILE:-/etc/tovra-praxen/installation.ini}"

# Prints the installation file of a real deployment, in the order the program looks for
# one; fails when there is none.
real_installation_file() {
  if [ -n "${TOVRA_INSTALLATION_FILE:-}" ]; then
    echo "$TOVRA_INSTALLATION_FILE"
    return 0
  fi
  local beside="$TOVRA_BUILD/installation.ini"
  if [ -f "$beside" ] && ! cmp -s "$beside" "$TOVRA_ROOT/config/installation.dev.ini"; then
    echo "$beside"
    return 0
  fi
  if [ -f "$TOVRA_SYSTEM_INSTALLATION_FILE" ]; then
    echo "$TOVRA_SYSTEM_INSTALLATION_FILE"
    return 0
  fi
  return 1
}

# Runs the program against the fake event server; the first argument is the line that
# says so.
run_with_local_server() {
  local announce="$1"
  shift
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

  local base_url=""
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

  echo "$announce: $base_url (configuration in $run_dir/config)"
  local status=0
  TOVRA_INSTALLATION_FILE="$run_dir/installation.ini" \
  TOVRA_CONFIG_DIR="$run_dir/config" \
  TOVRA_SERVER_BASE_URL="$base_url" \
    "$TOVRA_BUILD/tovra-praxen" "$@" || status=$?
  exit "$status"
}

main() {
  local local_server=0
  local args=()
  local a
  for a in "$@"; do
    case "$a" in
      --local-server) local_server=1 ;;
      *) args+=("$a") ;;
    esac
  done

  ensure_packages "${TOVRA_BUILD_PACKAGES[@]}"
  build_tovra RelWithDebInfo

  if [ "$local_server" -eq 1 ]; then
    run_with_local_server "Local test server" "${args[@]}"
  fi
  local installation
  if installation="$(real_installation_file)"; then
    # Named explicitly: the development copy beside the program would come first.
    TOVRA_INSTALLATION_FILE="$installation" exec "$TOVRA_BUILD/tovra-praxen" "${args[@]}"
  fi
  run_with_local_server \
    "No installation file of a real deployment found, so running against the local demo server" "${args[@]}"
}

# Sourced (by the script's own test), only the functions are defined.
if ! (return 0 2>/dev/null); then
  main "$@"
fi
