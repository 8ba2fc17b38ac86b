#!/usr/bin/env bash
# Sets up, builds and starts vesk; every argument goes to the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" build >&2
exec "$root/build/vesk" "$@"
