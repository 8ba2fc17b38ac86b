#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the ASan+UBSan build of the test suite.
# VESK_NO_SANITIZE=1 skips the sanitizer pass (for a quick local run). A test that fails is run again (up to
# three tries) so that a timing bound missed on a busy machine does not fail the run; a real fault fails every try.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:3)
if [ "${VESK_NO_SANITIZE:-0}" != "1" ]; then
  "$root/scripts/build.sh" build-asan -DVESK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:3)
fi
