#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the ASan+UBSan build of the test suite, then a
# ThreadSanitizer build of the application-state tests only (the code where threads meet), so it stays quick.
# VESK_NO_SANITIZE=1 skips both sanitizer passes (for a quick local run). A test that fails is run again (up to
# three tries) so that a timing bound missed on a busy machine does not fail the run; a real fault fails every try.
# After each pass the tests that needed more than one try are listed, so a test that fails now and then is seen
# in every log instead of hiding behind its retry.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

# Runs ctest in a build folder with the given arguments, keeps its output in that folder's ctest-output.log and
# then names every test that failed a try and passed a later one. Returns ctest's own exit code.
run_ctest() {
  local dir=$1 rc=0
  shift
  (cd "$dir" && ctest "$@") 2>&1 | tee "$dir/ctest-output.log" || rc=$?
  awk -v pass="$dir" '
    match($0, /Test +#[0-9]+: [^ ]+ /) {
      name = substr($0, RSTART, RLENGTH); sub(/^Test +#[0-9]+: /, "", name); sub(/ $/, "", name)
      tries[name]++
      last[name] = ($0 ~ /Passed/) ? "passed" : "failed"
      if (tries[name] == 1) order[++n] = name
    }
    END {
      found = 0
      for (i = 1; i <= n; i++)
        if (tries[order[i]] > 1 && last[order[i]] == "passed") {
          if (!found) print "Retried in " pass " (failed a try, then passed):"
          print "  " order[i] " (" tries[order[i]] " tries)"
          found++
        }
      if (!found) print "Retried in " pass ": none"
    }' "$dir/ctest-output.log"
  return $rc
}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build
run_ctest build --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:3
if [ "${VESK_NO_SANITIZE:-0}" != "1" ]; then
  # The benchmarks are built and checked by the normal build; the sanitizer build needs only the tests.
  "$root/scripts/build.sh" build-asan -DVESK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVESK_BUILD_BENCH=OFF
  # Leak checking is on by default; no ASAN_OPTIONS here, so that a test program's own defaults (the display
  # tests leave the GL driver's blocks unreported) are not overridden.
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest build-asan --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:3
  if [ ! -f build-tsan/build.ninja ]; then
    cmake -S . -B build-tsan -G Ninja -DVESK_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -DVESK_BUILD_BENCH=OFF
  fi
  # With them the toolkit units whose objects are shared between threads: the regular-expression object, the
  # cancellable wait, the message engine and the connection pools; the WebSocket session used from two threads;
  # and the SSE and WebSocket windows' reader threads and the Git panel's remote worker through their
  # display-free program, and the clipboard's selection server with Xlib alone (a test program linking the
  # display libraries crashes under ThreadSanitizer before its first test, so the live windows' test stays out).
  cmake --build build-tsan --target core_test_vesk_app core_test_vesk_app_peer toolkit_test_k_pcre \
    toolkit_test_k_process toolkit_test_k_network_engine toolkit_test_k_network_pool \
    core_test_vesk_ws_sse_peer gui_test_vesk_gui_readers_threads \
    gui_test_k_clipboard_x11_threads
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest build-tsan --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:3 \
      -R '^(App(Peer|PeerCancel)?|Pcre|ProcessWait|NetwEngine|NetwPool|WsEcho|WsTlsEcho|ReaderStop|ClipboardThreads|GitRemoteWorker)\.'
fi
