#!/usr/bin/env bash
# Does any missing set-up, builds, and runs the whole test suite. With --sanitize (always under
# CI) the suite then runs a second time in a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# with --tsan (always under CI) the concurrency tests run in a ThreadSanitizer build, and with
# --fuzz (always under CI) the preset-file and host-state fuzz targets run in a clang build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    cat <<USAGE
Usage: tools/run-tests.sh [--sanitize | --no-sanitize] [--tsan | --no-tsan] [--fuzz [SECONDS] | --no-fuzz]
  --sanitize     also build $THUDMOR_SANITIZE_BUILD with ASan + UBSan and run every test there
                 (the default when CI is set, or THUDMOR_SANITIZE_TESTS=1)
  --no-sanitize  no ASan + UBSan pass, even under CI
  --tsan         also build $THUDMOR_TSAN_BUILD with ThreadSanitizer and run the tests labelled
                 tsan there (the default when CI is set, or THUDMOR_TSAN_TESTS=1)
  --no-tsan      no ThreadSanitizer pass, even under CI
  --fuzz [SECONDS]
                 also build $THUDMOR_FUZZ_BUILD with clang and libFuzzer and run each fuzz
                 target for SECONDS (default 60, or THUDMOR_FUZZ_SECONDS; the default when CI
                 is set, or THUDMOR_FUZZ_TESTS=1)
  --no-fuzz      no fuzzing pass, even under CI
USAGE
}

case "${CI:-}" in
    "" | false | 0) under_ci=0 ;;
    *) under_ci=1 ;;
esac
sanitize=${THUDMOR_SANITIZE_TESTS:-$under_ci}
tsan=${THUDMOR_TSAN_TESTS:-$under_ci}
fuzz=${THUDMOR_FUZZ_TESTS:-$under_ci}
fuzz_seconds=${THUDMOR_FUZZ_SECONDS:-60}
while [ "$#" -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize=1 ;;
        --no-sanitize) sanitize=0 ;;
        --tsan) tsan=1 ;;
        --no-tsan) tsan=0 ;;
        --fuzz)
            fuzz=1
            if [ "$#" -gt 1 ] && [[ $2 =~ ^[0-9]+$ ]]; then
                fuzz_seconds=$2
                shift
            fi
            ;;
        --no-fuzz) fuzz=0 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "run-tests.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    esac
    shift
done
if ! [[ $fuzz_seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "run-tests.sh: the fuzzing time must be a whole number of seconds above 0, not '$fuzz_seconds'" >&2
    exit 2
fi

run_ctest() {
    local ctest=(ctest --test-dir "$1" --output-on-failure --parallel "$THUDMOR_JOBS" "${@:2}")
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

if [ "$sanitize" = 1 ]; then
    thudmor_build_sanitized
    echo "Running the suite again under AddressSanitizer and UndefinedBehaviorSanitizer"

    # Any report ends the process with a failure. Tests that expect a program to fail also check
    # that it printed only its own one-line message, so a report cannot pass for that failure.
    (
        export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
        run_ctest "$THUDMOR_SANITIZE_BUILD"
    )
fi

if [ "$fuzz" = 1 ]; then
    thudmor_build_fuzz
    echo "Fuzzing the preset-file reader and the host state, $fuzz_seconds s each"

    # A crash, a sanitizer report, a leak, an input slower than two seconds or a failed check of
    # the targets' own (a refused input changed the state; a saved state does not read back)
    # ends the run with a failure.
    (
        export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
        thudmor_run_fuzzer preset-file "$fuzz_seconds"
        thudmor_run_fuzzer host-state "$fuzz_seconds"
    )
    echo "fuzz: 2 passed, 0 failed"
fi

if [ "$tsan" = 1 ]; then
    thudmor_build_tsan
    echo "Running the concurrency tests under ThreadSanitizer"

    # Any report fails the test. The suppression file names only findings inside the framework
    # that are shown not to be ours; each entry says why.
    (
        export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$THUDMOR_ROOT/tools/tsan-suppressions.txt${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
        run_ctest "$THUDMOR_TSAN_BUILD" -L tsan
    )
fi
