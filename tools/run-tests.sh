#!/usr/bin/env bash
# Does any missing set-up, builds, and runs the whole test suite. With --sanitize (always under
# CI) the suite then runs a second time in a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# with --tsan (always under CI) the concurrency tests run in a ThreadSanitizer build, with
# --fuzz the preset-file and host-state fuzz targets run in a clang build, and with
# --scalar (always under CI) the engine and its tests build once more with the scalar lane types,
# engine only, and its tests (the golden and sound-budget checks among them) run there. First,
# every tracked C++ file is checked against .clang-format; a file that is not formatted fails the run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    cat <<USAGE
Usage: tools/run-tests.sh [--sanitize | --no-sanitize] [--tsan | --no-tsan] [--fuzz [SECONDS] | --no-fuzz]
                          [--scalar | --no-scalar] [--no-format-check] [--no-validators]
  --sanitize     also build $THUDMOR_SANITIZE_BUILD with ASan + UBSan and run every test there
                 (the default when CI is set, or THUDMOR_SANITIZE_TESTS=1)
  --no-sanitize  no ASan + UBSan pass, even under CI
  --tsan         also build $THUDMOR_TSAN_BUILD with ThreadSanitizer and run the tests labelled
                 tsan there (the default when CI is set, or THUDMOR_TSAN_TESTS=1)
  --no-tsan      no ThreadSanitizer pass, even under CI
  --fuzz [SECONDS]
                 also build $THUDMOR_FUZZ_BUILD with clang and libFuzzer and run each fuzz
                 target for SECONDS (default 60, or THUDMOR_FUZZ_SECONDS; also with
                 THUDMOR_FUZZ_TESTS=1)
  --no-fuzz      no fuzzing pass (the default, under CI too)
  --scalar       also build the engine and its tests in $THUDMOR_SCALAR_BUILD with the scalar lane
                 types (THUDMOR_SCALAR, engine only) and run them there (the default when CI is
                 set, or THUDMOR_SCALAR_TESTS=1)
  --no-scalar    no scalar pass, even under CI
  --no-format-check
                 skip the clang-format check of the C++ files (never skipped under CI)
  --no-validators  do not run the outside validators on the Release bundles (they run when
                 their folder is found: THUDMOR_VALIDATORS, or shared/validators beside the
                 repository)
USAGE
}

case "${CI:-}" in
    "" | false | 0) under_ci=0 ;;
    *) under_ci=1 ;;
esac
sanitize=${THUDMOR_SANITIZE_TESTS:-$under_ci}
tsan=${THUDMOR_TSAN_TESTS:-$under_ci}
scalar=${THUDMOR_SCALAR_TESTS:-$under_ci}
THUDMOR_SCALAR_BUILD=${THUDMOR_SCALAR_BUILD:-$THUDMOR_ROOT/build-scalar}
format_check=1
validators=1
# Off under CI too: with the other passes a 2-core CI machine would pass 40 minutes.
fuzz=${THUDMOR_FUZZ_TESTS:-0}
fuzz_seconds=${THUDMOR_FUZZ_SECONDS:-60}
while [ "$#" -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize=1 ;;
        --no-sanitize) sanitize=0 ;;
        --tsan) tsan=1 ;;
        --no-tsan) tsan=0 ;;
        --scalar) scalar=1 ;;
        --no-scalar) scalar=0 ;;
        --no-format-check) format_check=0 ;;
        --no-validators) validators=0 ;;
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

# The C++ files git tracks (every .cpp and .h of the tree when this is not a git checkout).
cpp_sources() {
    if git -C "$THUDMOR_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$THUDMOR_ROOT" ls-files -z -- '*.cpp' '*.h'
    else
        (cd "$THUDMOR_ROOT" && find src tests tools bench -name '*.cpp' -print0 -o -name '*.h' -print0)
    fi
}

check_format() {
    echo "Checking the C++ files against .clang-format"
    # --dry-run -Werror prints each place that differs and exits non-zero.
    if ! (cd "$THUDMOR_ROOT" && cpp_sources | xargs -0 clang-format --dry-run -Werror); then
        echo "run-tests.sh: C++ files above are not formatted; run clang-format -i on them" >&2
        return 1
    fi
}

# pluginval, Steinberg's VST3 validator and lv2lint are no Debian packages: development and CI
# machines keep them beside the project, a user's clone has none. Any finding beyond the
# framework's known ones fails the run.
run_validators() {
    local folder=${THUDMOR_VALIDATORS:-}
    if [ -z "$folder" ]; then
        for candidate in "$THUDMOR_ROOT/../shared/validators" "$THUDMOR_ROOT/../../shared/validators"; do
            [ -x "$candidate/run.sh" ] && folder=$candidate && break
        done
    fi
    if [ -z "$folder" ] || [ ! -x "$folder/run.sh" ]; then
        echo "Outside validators not found (no shared/validators/run.sh beside the repository, THUDMOR_VALIDATORS unset): skipped"
        return 0
    fi
    local bundles="$THUDMOR_BUILD/Thudmor_artefacts/Release"
    echo "Running the outside validators in $folder on $bundles"
    if ! "$folder/run.sh" --vst3 "$bundles/VST3/Thudmor.vst3" --lv2 "$bundles/LV2/Thudmor.lv2"; then
        echo "The outside validators found problems (above)" >&2
        return 1
    fi
}

thudmor_install_packages
if [ "$under_ci" = 1 ] || [ "$format_check" = 1 ]; then
    check_format
fi
thudmor_build
run_ctest "$THUDMOR_BUILD"
[ "$validators" = 0 ] || run_validators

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

if [ "$scalar" = 1 ]; then
    # The engine as a machine without SSE2 builds it; engine only, so it stays cheap.
    if [ ! -f "$THUDMOR_SCALAR_BUILD/build.ninja" ]; then
        cmake -S "$THUDMOR_ROOT" -B "$THUDMOR_SCALAR_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DTHUDMOR_ENGINE_ONLY=ON -DTHUDMOR_SCALAR=ON -DTHUDMOR_BUILD_BENCH=OFF
    fi
    cmake --build "$THUDMOR_SCALAR_BUILD" --parallel "$THUDMOR_JOBS"
    echo "Running the engine tests again with the scalar lane types"
    run_ctest "$THUDMOR_SCALAR_BUILD"
fi
