#!/usr/bin/env bash
# ThreadSanitizer runs of the tests of the threaded parts: worker threads and
# queues, the event socket, the agent's socket threads, devwarden's device and
# pool threads, the udp workers, kitoracle's lock, kitfinder's query front, the
# task windows' workers, the link's shared tools and teardown, relaylink's
# life (a last Fini beside calls in flight; calls before the first start),
# the child-process runner's descriptors, and the app-name completion
# worker with the window it answers, the contacts page's delete worker, a
# plain download cancelled from another thread, the task manager's start
# with the requests kept meanwhile, and the picture workers with the windows,
# controls and viewer they decode for, the task manager's and the agent's
# fair pools, the resolver threads of the host lookups, the pages'
# batches cancelled while the phone never answers or holds its answer, and
# the FTP channel's worker that deletes a cut upload's file. Builds only
# those test programs in build-tsan. An entry "program:filter" runs only the
# tests the gtest filter names (the rest of that program runs one test per
# process).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

tests=(foundation_base_tests utility_tests app_agent_tests app_data_tests app_link_threads_tests devwarden_host_tests
       devwarden_unit_tests udp_channel_tests kitoracle_unit_tests kitfinder_tests kitfinder_export_tests
       ui_task_windows_tests app_task_tests xldl_tests
       "relaylink_e2e_tests:RelaylinkLifecycleTest.*:RelaylinkFreshProcessTest.*"
       "app_web_tests:CompletionService.*:AppSuggestionNoService.*" ui_batch_cancel_tests
       "ui_market_page_tests:*Teardown*:*Suggestion*"
       "ui_media_pages_tests:BatchWalkTest.*:MediaPagesTest.*:Batch/BatchOutcome.*:ViewerTest.*"
       "ui_phone_page_tests:*Delete*" "app_ftp_tests:Ftp/DownloadLimitsTest.*"
       "app_ftp_e2e_tests:FtpE2eTest.ACut*:FtpE2eTest.AnUpload*:FtpE2eTest.Pause*"
       "app_adb_tests:ChildProcessTest.ACancelled*:ChildProcessTest.Inherits*"
       "app_task_engine_tests:*RequestsDuringTheStart*"
       "qenui_tests:PictureWorkersTest.*:OutsidePicturesTest.*" "udp_wire_tests:HostLookupTest.*")
programs=()
for entry in "${tests[@]}"; do programs+=("${entry%%:*}"); done

gen=()
if command -v ninja >/dev/null; then gen=(-G Ninja); fi
if [ ! -f build-tsan/CMakeCache.txt ]; then
  cmake -S . -B build-tsan "${gen[@]}" -DPHONEDECK_TSAN=ON -DPHONEDECK_BENCHMARKS=OFF >/dev/null
fi
cmake --build build-tsan -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${programs[@]}"

status=0
for entry in "${tests[@]}"; do
  t="${entry%%:*}"
  filter="*"
  [ "$entry" != "$t" ] && filter="${entry#*:}"
  echo "== tsan $entry"
  if ! (cd build-tsan/tests && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        "./$t" --gtest_brief=1 "--gtest_filter=$filter" >"$t.tsan.log" 2>&1); then
    echo "tsan: $t failed; see build-tsan/tests/$t.tsan.log" >&2
    tail -n 60 "build-tsan/tests/$t.tsan.log" >&2
    status=1
  fi
done
exit "$status"
