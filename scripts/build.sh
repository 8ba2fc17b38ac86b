#!/usr/bin/env bash
# Configures and builds one build folder: everything, or only the targets named with --target.
# Usage: scripts/build.sh [BUILD_DIR] [--target NAME ...] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-build}
shift || true
targets=()
cmake_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) targets+=(--target "${2:?--target needs a name}"); shift 2 ;;
    *) cmake_args+=("$1"); shift ;;
  esac
done
cd "$root"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}"
fi
cmake --build "$dir" "${targets[@]}"
