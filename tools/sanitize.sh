#!/usr/bin/env bash
# Builds the module and the native tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/sanitize/ and runs the whole test suite
# against that build. Extra arguments go to pytest (e.g. tests/tube -x).
#
#   bash tools/sanitize.sh
#
# Uses .venv/bin/python when it exists (the README's environment, with the test
# extras installed), else $PYTHON or python3. The sanitized package is installed
# into build/sanitize/site only, never into the environment.
set -euo pipefail
cd "$(dirname "$0")/.."

python="${PYTHON:-}"
if [ -z "$python" ]; then
    if [ -x .venv/bin/python ]; then python=.venv/bin/python; else python=python3; fi
fi
root="$PWD/build/sanitize"
site="$root/site"

# Without the build requirements in the environment pip fetches them into an
# isolated one, as for a normal install.
isolation=()
if "$python" -c "import scikit_build_core, pybind11" 2>/dev/null; then
    isolation=(--no-build-isolation)
fi
rm -rf "$site"
"$python" -m pip install -q --no-deps "${isolation[@]}" --target "$site" \
    -C "build-dir=$root/{wheel_tag}" \
    -C cmake.build-type=RelWithDebInfo \
    -C cmake.define.TOLVANE_SANITIZE=ON \
    .

native_tests=$(ls "$root"/*/tests/native/zuv_native_tests 2>/dev/null | head -n 1 || true)
if [ -n "$native_tests" ]; then
    export TOLVANE_NATIVE_TEST_BINARY="$native_tests"
fi

# Python itself is not instrumented, so the address sanitizer's runtime must be
# loaded first, and the C++ runtime right behind it: the sanitizer finds the
# real __cxa_throw only in libraries loaded when it starts. CPython keeps its
# interned objects until exit by design: leak reports would be noise.
LD_PRELOAD="$(c++ -print-file-name=libasan.so) $(c++ -print-file-name=libstdc++.so.6)" \
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
PYTHONPATH="$site${PYTHONPATH:+:$PYTHONPATH}" \
TOLVANE_SANITIZED=1 \
    "$python" -m pytest -p no:cacheprovider "$@"
