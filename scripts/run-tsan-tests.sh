#!/usr/bin/env bash
# Builds the test areas whose code runs on several threads with
# ThreadSanitizer, in a folder of their own (./build-tsan, or
# $MIRVANTO_TSAN_BUILD_DIR), and runs them with the pool stress test. Any
# report of the sanitizer fails the run. Reports from inside the libraries we
# use are named in scripts/tsan-suppressions.txt, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${MIRVANTO_TSAN_BUILD_DIR:-build-tsan}
# The core count before OMP_THREAD_LIMIT is set: GNU nproc honours it.
jobs=$(nproc)
# Each test's limit under the sanitizer, which runs the code several times
# slower than the plain build; it becomes the tests' own TIMEOUT property,
# which `ctest --timeout` could not override.
test_timeout=${MIRVANTO_SANITIZER_TEST_TIMEOUT:-2400}

# Recognition, import, export, library (and its viewer), and the pool stress.
targets=(test_host test_host_stress test_workspace_recognition_channel test_workspace_document_session test_workspace_export
         test_library test_ui_library)
areas='^(host|host_stress|workspace_recognition_channel|workspace_document_session|workspace_export|library|ui_library)$'

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVANTO_SANITIZE=thread \
  -DMIRVANTO_BUILD_BENCH=OFF -DMIRVANTO_TEST_TIMEOUT="$test_timeout" "${launcher[@]}"
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}"

cd "$build_dir"
export OMP_THREAD_LIMIT=1 QT_QPA_PLATFORM=offscreen
# The stress test reads its document once each way: the sanitizer reports
# sharing that nothing orders whenever both accesses run, so more rounds add
# time on a busy machine rather than findings.
export MIRVANTO_STRESS_ROUNDS=${MIRVANTO_STRESS_ROUNDS:-1}
# A report makes the test exit with 66 (and so fail), after the whole test
# has run, so one run shows every report.
export TSAN_OPTIONS="suppressions=$root/scripts/tsan-suppressions.txt halt_on_error=0 exitcode=66 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
ctest --output-on-failure --parallel "$jobs" -R "$areas"
