#!/usr/bin/env bash
# Does any missing set-up, builds, and runs the whole test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

thudmor_install_packages
thudmor_build

cd "$THUDMOR_BUILD"
ctest=(ctest --output-on-failure --parallel "$THUDMOR_JOBS")

# Editor tests may open windows; give them a virtual display when there is none.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a "${ctest[@]}"
fi
exec "${ctest[@]}"
