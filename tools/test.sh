#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test;
# with clang, the fuzz targets are built in the same tree and each runs for a short fixed
# budget. Then a second, small build under ThreadSanitizer builds and runs only the
# concurrency tests (tests/*StressTests.cpp). Arguments are passed to the first ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# How long each stage took, printed when the command ends (also when a stage fails).
stage_times=()
stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  local took=$((SECONDS - start))
  stage_times+=("$(printf '%-34s %3d min %02d s' "$name" $((took / 60)) $((took % 60)))")
}
report_stages() {
  ((${#stage_times[@]})) || return 0
  echo "Stage times:"
  printf '  %s\n' "${stage_times[@]}"
}
trap report_stages EXIT

stage "dependencies" bash "$repo_root/tools/deps.sh"

if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  cc=clang cxx=clang++
else
  cc=gcc cxx=g++
fi

# A tree configured with another compiler is configured afresh.
configure() {
  local build=$1
  shift
  if [[ -f "$build/CMakeCache.txt" ]] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/$cxx\$" "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
  cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="$(command -v $cc)" -DCMAKE_CXX_COMPILER="$(command -v $cxx)" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
}

build=${KELTO_TEST_BUILD_DIR:-$repo_root/build/test}
# The benchmarks are built in the release tree (README), not here: they are measured optimised.
stage "configure (sanitizers)" configure "$build" -DKELTO_SANITIZE=ON -DKELTO_BENCHMARKS=OFF
stage "build (sanitizers)" cmake --build "$build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:suppressions=$repo_root/tools/asan.supp}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$repo_root/tools/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each test program runs in a HOME and data folders of its own under <build>/test-homes,
# removed when it ends; what a crashed one left is removed here.
rm -rf "$build/test-homes"
run_tests() { (cd "$1" && shift && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "$(nproc)" "$@"); }
stage "tests (sanitizers)" run_tests "$build" "$@"

# The concurrency tests again, under ThreadSanitizer: only they are built in this tree, and
# JUCE (built without sanitizers, with the same compiler and build type) is the test tree's.
tsan_build=${KELTO_TSAN_BUILD_DIR:-$repo_root/build/tsan}
stage "configure (ThreadSanitizer)" configure "$tsan_build" -DKELTO_TSAN=ON -DKELTO_FUZZ=OFF -DKELTO_BENCHMARKS=OFF \
  -DKELTO_JUCE_PREBUILT="$build/external/juce/libjuce.a"
stage "build (ThreadSanitizer)" cmake --build "$tsan_build" --target kelto_stress_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$repo_root/tools/tsan.supp}
stage "concurrency tests (ThreadSanitizer)" run_tests "$tsan_build" -L stress
