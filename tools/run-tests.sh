#!/usr/bin/env bash
# Does any missing set-up, builds, and runs the whole test suite. With --sanitize (always under
# CI) the suite then runs a second time in a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    cat <<USAGE
Usage: tools/run-tests.sh [--sanitize | --no-sanitize]
  --sanitize     also build $THUDMOR_SANITIZE_BUILD with ASan + UBSan and run every test there
                 (the default when CI is set, or THUDMOR_SANITIZE_TESTS=1)
  --no-sanitize  only the Release build, even under CI
USAGE
}

sanitize=${THUDMOR_SANITIZE_TESTS:-}
if [ -z "$sanitize" ]; then
    case "${CI:-}" in
        "" | false | 0) sanitize=0 ;;
        *) sanitize=1 ;;
    esac
fi
for argument in "$@"; do
    case "$argument" in
        --sanitize) sanitize=1 ;;
        --no-sanitize) sanitize=0 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "run-tests.sh: unknown option '$argument'" >&2; usage >&2; exit 2 ;;
    esac
done

run_ctest() {
    local ctest=(ctest --test-dir "$1" --output-on-failure --parallel "$THUDMOR_JOBS")
    # Editor tests may open windows; give them a virtual display when there is none.
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a "${ctest[@]}"
    else
        "${ctest[@]}"
    fi
}

thudmor_install_packages
thudmor_build
run_ctest "$THUDMOR_BUILD"
[ "$sanitize" = 1 ] || exit 0

thudmor_build_sanitized
echo "Running the suite again under AddressSanitizer and UndefinedBehaviorSanitizer"

# Any report ends the process with a failure. Tests that expect a program to fail also check
# that it printed only its own one-line message, so a report cannot pass for that failure.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
run_ctest "$THUDMOR_SANITIZE_BUILD"
