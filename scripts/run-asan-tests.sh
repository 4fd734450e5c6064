#!/usr/bin/env bash
# Builds the test areas with coroutines or the language model with
# AddressSanitizer and UndefinedBehaviorSanitizer, in a folder of their own
# (./build-asan, or $MIRVANTO_ASAN_BUILD_DIR), and runs them; the model's tests
# run on the real engine child with the tiny test model. Any report of either
# sanitizer stops its test and fails the run. Reports from inside the libraries
# we use are named in scripts/ubsan-suppressions.txt, each with its reason.
#
# The engine child is a separate process (Node.js running llama.cpp), not
# built with the sanitizers: its own faults show as a failed request, not as a
# report here.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${MIRVANTO_ASAN_BUILD_DIR:-build-asan}
# The core count before OMP_THREAD_LIMIT is set: GNU nproc honours it.
jobs=$(nproc)
# Each test's limit under the sanitizer, which runs the code several times
# slower than the plain build; it becomes the tests' own TIMEOUT property,
# which `ctest --timeout` could not override.
test_timeout=${MIRVANTO_SANITIZER_TEST_TIMEOUT:-2400}

# The assistant (rules, router, answers, also on the engine), the model service
# and its engine runtime, detection, accounts, the open document, the chat
# screen, and the in-process channel the recognition replies come through.
targets=(test_assistant_answers test_assistant_intent_service test_assistant_on_engine test_assistant_parser
         test_model_ai test_model_llm_runtime
         test_engine_commands test_engine_detection test_engine_intents test_engine_names test_engine_redact_all
         test_engine_review test_engine_screen_export
         test_accounts
         test_workspace_document_session test_workspace_export test_workspace_page_canvas
         test_workspace_recognition_channel
         test_ui_chat test_toolkit)
areas='^(assistant_.*|model_.*|engine_.*|accounts|workspace_.*|ui_chat|toolkit)$'

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVANTO_SANITIZE=address,undefined \
  -DMIRVANTO_BUILD_BENCH=OFF -DMIRVANTO_TEST_TIMEOUT="$test_timeout" "${launcher[@]}"
cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}"

cd "$build_dir"
export OMP_THREAD_LIMIT=1 QT_QPA_PLATFORM=offscreen
# A report ends its test at once with exit code 66; ctest then fails the run.
# The run looks for invalid accesses and undefined behaviour, not for leaks:
# what is left at exit is the frames of waits that never end by design (a
# timed-out inference is left running unobserved, and the fake runtime's
# "hang" never answers) and Qt's own caches.
export ASAN_OPTIONS="halt_on_error=1 exitcode=66 detect_leaks=0 strict_string_checks=1 check_initialization_order=1 detect_stack_use_after_return=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="suppressions=$root/scripts/ubsan-suppressions.txt halt_on_error=1 exitcode=66 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
ctest --output-on-failure --parallel "$jobs" -R "$areas"
