#!/usr/bin/env bash
# Sets up, builds what the program needs and starts vesk; every argument goes to the program.
# The program, its window module and the licence file beside them; the configure step lays out assets/ and help/.
# The tests and benchmarks are left to scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" build --target vesk --target vesk_window --target vesk_licences >&2
exec "$root/build/vesk" "$@"
