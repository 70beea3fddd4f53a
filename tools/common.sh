# Shared by tools/setup.sh and tools/run-tests.sh; source it, do not run it.
# Both scripts are idempotent: packages already installed are left alone, the build folder is
# reused, and nothing is downloaded except Debian packages.

THUDMOR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
THUDMOR_BUILD=${THUDMOR_BUILD:-$THUDMOR_ROOT/build}
THUDMOR_SANITIZE_BUILD=${THUDMOR_SANITIZE_BUILD:-$THUDMOR_ROOT/build-sanitize}
THUDMOR_TSAN_BUILD=${THUDMOR_TSAN_BUILD:-$THUDMOR_ROOT/build-tsan}
THUDMOR_FUZZ_BUILD=${THUDMOR_FUZZ_BUILD:-$THUDMOR_ROOT/build-fuzz}
THUDMOR_JOBS=${THUDMOR_JOBS:-$(nproc 2>/dev/null || echo 2)}

THUDMOR_PACKAGES=(
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    liblilv-dev lilv-utils lv2-dev sordi
    xvfb xauth xdotool x11-utils imagemagick
    cmake ninja-build g++ pkg-config clang-format
    clang libclang-rt-dev
    libjack-jackd2-dev jackd2
    dpkg-dev lintian desktop-file-utils man-db
    ardour gdb
    python3
)

thudmor_missing_packages() {
    local package
    for package in "${THUDMOR_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || echo "$package"
    done
}

thudmor_install_packages() {
    if ! command -v dpkg-query >/dev/null; then
        echo "This set-up needs a Debian-based system (dpkg and apt-get)." >&2
        echo "Install JUCE 7 modules, GoogleTest, Google Benchmark, lilv, CMake, Ninja and g++ yourself." >&2
        return 1
    fi

    local missing
    missing=$(thudmor_missing_packages | paste -sd ' ')
    if [ -z "${missing// /}" ]; then
        echo "All required Debian packages are installed."
        return 0
    fi

    local apt=()
    if [ "$(id -u)" -eq 0 ]; then
        apt=(apt-get)
    elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        apt=(sudo apt-get)
    else
        echo "Missing Debian packages: $missing" >&2
        echo "Install them as root, then run this script again:" >&2
        echo "    sudo apt-get update && sudo apt-get install $missing" >&2
        return 1
    fi

    echo "Installing missing Debian packages: $missing"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    "${apt[@]}" update -q && "${apt[@]}" install -y -q --no-install-recommends $missing
}

thudmor_build() {
    if [ ! -f "$THUDMOR_BUILD/build.ninja" ]; then
        cmake -S "$THUDMOR_ROOT" -B "$THUDMOR_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release || return 1
    fi
    cmake --build "$THUDMOR_BUILD" --parallel "$THUDMOR_JOBS"
}

# The second build for the sanitizer run: shared plug-in code, renderer and tests only (no format
# wrappers, no benchmark), optimised but with debug information for readable reports.
thudmor_build_sanitized() {
    if [ ! -f "$THUDMOR_SANITIZE_BUILD/build.ninja" ]; then
        cmake -S "$THUDMOR_ROOT" -B "$THUDMOR_SANITIZE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DTHUDMOR_SANITIZE=ON -DTHUDMOR_BUILD_PLUGIN_FORMATS=OFF -DTHUDMOR_BUILD_BENCH=OFF || return 1
    fi
    cmake --build "$THUDMOR_SANITIZE_BUILD" --parallel "$THUDMOR_JOBS"
}

# The third build, for the ThreadSanitizer run: the shared plug-in code and the concurrency tests
# only (the target thudmor_tsan_checks; no engine test suite, renderer, wrappers or benchmark).
thudmor_build_tsan() {
    if [ ! -f "$THUDMOR_TSAN_BUILD/build.ninja" ]; then
        cmake -S "$THUDMOR_ROOT" -B "$THUDMOR_TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DTHUDMOR_TSAN=ON -DTHUDMOR_BUILD_PLUGIN_FORMATS=OFF -DTHUDMOR_BUILD_BENCH=OFF || return 1
    fi
    cmake --build "$THUDMOR_TSAN_BUILD" --parallel "$THUDMOR_JOBS" --target thudmor_tsan_checks
}

# The fourth build, for fuzzing: clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# through the shared plug-in code, and only the two fuzz targets (tests/fuzz).
thudmor_build_fuzz() {
    if [ ! -f "$THUDMOR_FUZZ_BUILD/build.ninja" ]; then
        cmake -S "$THUDMOR_ROOT" -B "$THUDMOR_FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTHUDMOR_FUZZ=ON \
            -DTHUDMOR_BUILD_TESTS=OFF -DTHUDMOR_BUILD_PLUGIN_FORMATS=OFF -DTHUDMOR_BUILD_BENCH=OFF || return 1
    fi
    cmake --build "$THUDMOR_FUZZ_BUILD" --parallel "$THUDMOR_JOBS" --target thudmor_fuzzers
}

# Runs one fuzz target for the given seconds on its seed corpus (tests/fuzz/corpus/NAME, read
# only) and the inputs it found before (THUDMOR_FUZZ_BUILD/corpus/NAME, kept between runs).
# A finding fails, with the input written to THUDMOR_FUZZ_BUILD/findings/.
thudmor_run_fuzzer() {
    local name=$1 seconds=$2
    local target="$THUDMOR_FUZZ_BUILD/tests/fuzz/thudmor_fuzz_${name//-/_}"
    local found="$THUDMOR_FUZZ_BUILD/corpus/$name" log="$THUDMOR_FUZZ_BUILD/fuzz-$name.log"
    mkdir -p "$found" "$THUDMOR_FUZZ_BUILD/findings"
    echo "Fuzzing the $name reader for $seconds s"
    if ! "$target" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=4096 -max_len=16384 -print_final_stats=1 \
        -dict="$THUDMOR_ROOT/tests/fuzz/thudmor.dict" -artifact_prefix="$THUDMOR_FUZZ_BUILD/findings/$name-" \
        "$found" "$THUDMOR_ROOT/tests/fuzz/corpus/$name" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "The $name fuzz target found an input that fails (saved in $THUDMOR_FUZZ_BUILD/findings/; full log $log)" >&2
        return 1
    fi
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "  $name: ${runs:-?} inputs in $seconds s, nothing found (corpus $(find "$found" -type f | wc -l) files)"
}
