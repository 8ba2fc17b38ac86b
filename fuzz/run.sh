#!/usr/bin/env bash
# Runs one fuzz target for a while on a corpus made from its seeds. Usage:
#   fuzz/run.sh TARGET [SECONDS] [libFuzzer options...]     (TARGET without the fuzz_ prefix, SECONDS 180)
# The corpus grows in build-fuzz/corpus/TARGET; inputs that found a fault go to build-fuzz/artifacts/TARGET/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${1:?target name, e.g. url}
seconds=${2:-180}
shift $(( $# < 2 ? $# : 2 ))
bin="$root/build-fuzz/fuzz/fuzz_$target"
corpus="$root/build-fuzz/corpus/$target"
artifacts="$root/build-fuzz/artifacts/$target"
data="$root/tests/core/data"
[ -x "$bin" ] || { echo "no $bin: build it first (fuzz/README.md)" >&2; exit 1; }
mkdir -p "$corpus" "$artifacts"

# Seeds: the target's own small files, and the project's test data where it fits the target.
[ -d "$root/fuzz/seeds/$target" ] && cp "$root/fuzz/seeds/$target"/* "$corpus"/
seed() { for f in "$@"; do [ -f "$f" ] && cp "$f" "$corpus/data-$(basename "$(dirname "$f")")-$(basename "$f")"; done; return 0; }
case $target in
  response) seed "$data"/scripts/*.http ;;
  pretty) seed "$data"/scripts/*.js "$data"/postman/*.json ;;
  import_postman) seed "$data"/postman/*.json ;;
  import_yaml) seed "$data"/bruno_yaml/env.yml $(find "$data"/bruno_yaml/collection -name '*.yml' | sort) ;;
  import_dir)
    # The YAML collection folder packed as the target reads a tree: "path\nbytes" parts between NUL bytes.
    (cd "$data"/bruno_yaml/collection && find . -type f | sort | while read -r f; do
       printf '%s\n' "${f#./}"; cat "$f"; printf '\0'; done) > "$corpus/data-bruno_yaml-collection" ;;
esac

cd "$corpus/.."
# A unit slower than ten seconds is a hang here: every target handles one small input.
exec "$bin" "$corpus" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$artifacts/" -print_final_stats=1 "$@"
