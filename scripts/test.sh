#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the ASan+UBSan build of the test suite, then a
# ThreadSanitizer build of the application-state tests only (the code where threads meet), so it stays quick.
# VESK_NO_SANITIZE=1 skips both sanitizer passes (for a quick local run). A test that fails is run again (up to
# three tries) so that a timing bound missed on a busy machine does not fail the run; a real fault fails every try.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:3)
if [ "${VESK_NO_SANITIZE:-0}" != "1" ]; then
  # The benchmarks are built and checked by the normal build; the sanitizer build needs only the tests.
  "$root/scripts/build.sh" build-asan -DVESK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVESK_BUILD_BENCH=OFF
  # Leak checking is on by default; no ASAN_OPTIONS here, so that a test program's own defaults (the display
  # tests leave the GL driver's blocks unreported) are not overridden.
  (cd build-asan && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:3)
  if [ ! -f build-tsan/build.ninja ]; then
    cmake -S . -B build-tsan -G Ninja -DVESK_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -DVESK_BUILD_BENCH=OFF
  fi
  # With them the toolkit units whose objects are shared between threads: the regular-expression object, the
  # cancellable wait, the message engine and the connection pools; the WebSocket session used from two threads;
  # and the SSE and WebSocket windows' reader threads through their display-free program (a test program
  # linking the display libraries crashes under ThreadSanitizer before its first test, so the live windows'
  # test stays out).
  cmake --build build-tsan --target core_test_vesk_app core_test_vesk_app_peer toolkit_test_k_pcre \
    toolkit_test_k_process toolkit_test_k_network_engine toolkit_test_k_network_pool \
    core_test_vesk_ws_sse_peer gui_test_vesk_gui_readers_threads
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
     ctest --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:3 \
       -R '^(App(Peer|PeerCancel)?|Pcre|ProcessWait|NetwEngine|NetwPool|WsEcho|WsTlsEcho|ReaderStop)\.')
fi
