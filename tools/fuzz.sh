#!/usr/bin/env bash
# Builds every fuzz target in fuzz/ (clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# optimised) and runs each over its seeds for a longer time:
#   bash tools/fuzz.sh [seconds-per-target] [target-name...]
# Default 300 seconds per target, at most KELTO_FUZZ_MAX_RUNS runs (default 1000000);
# KELTO_FUZZ_JOBS targets run side by side (default 1). Prints runs and coverage per target
# and fails when any target found something (the input is named in its log).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$repo_root/tools/deps.sh"

if ! command -v clang++ >/dev/null; then
  echo "fuzzing needs clang (apt-get install clang)" >&2
  exit 1
fi

seconds=${1:-300}
shift || true
build=${KELTO_FUZZ_BUILD_DIR:-$repo_root/build/fuzz}
jobs=${KELTO_FUZZ_JOBS:-1}
export KELTO_FUZZ_MAX_RUNS=${KELTO_FUZZ_MAX_RUNS:-1000000}

cmake -S "$repo_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELTO_SANITIZE=ON -DKELTO_FUZZ=ON \
  -DKELTO_TESTS=OFF -DKELTO_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache

names=("$@")
if (( ${#names[@]} == 0 )); then
  for env in "$build"/fuzz-targets/*.env; do
    names+=("$(basename "$env" .env)")
  done
fi
# Every target is in one program (kelto_fuzz), every seed writer in another (kelto_fuzz_seeds).
build_targets=(kelto_fuzz)
for name in "${names[@]}"; do
  seed_target=$(sed -n "s/^seed_target='\(.*\)'$/\1/p" "$build/fuzz-targets/$name.env")
  if [[ -n "$seed_target" ]]; then
    build_targets+=("$seed_target")
    break
  fi
done
cmake --build "$build" --target "${build_targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:suppressions=$repo_root/tools/asan.supp}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$repo_root/tools/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export KELTO_FUZZ_SECONDS=$seconds
logs=$build/fuzz-logs
mkdir -p "$logs"

run_one() {
  local name=$1 fuzzer target seed_target seed_program seed_writer seeds corpus input_timeout
  # shellcheck disable=SC1090
  source "$build/fuzz-targets/$name.env"
  if [[ -n "$seed_program" ]]; then
    rm -rf "$seeds" && mkdir -p "$seeds"
    bash "$repo_root/tools/private-home.sh" "$build/fuzz-homes/$name.seeds" "$seed_program" "$seed_writer" "$seeds" \
      >"$logs/$name.seeds.log" 2>&1
  fi
  # shellcheck disable=SC2086
  if KELTO_FUZZ_TARGET=$target KELTO_FUZZ_INPUT_TIMEOUT=$input_timeout bash "$repo_root/tools/private-home.sh" "$build/fuzz-homes/$name" \
       bash "$repo_root/tools/fuzz-run.sh" "$fuzzer" "$build/fuzz-corpus/$name" 0 "$seeds" $corpus \
       >"$logs/$name.log" 2>&1; then
    echo "ok" >"$logs/$name.result"
  else
    echo "FAILED" >"$logs/$name.result"
  fi
}
export -f run_one
export build logs repo_root

printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

failed=0
printf '%-28s %10s %8s %8s  %s\n' target runs cov ft result
for name in "${names[@]}"; do
  result=$(cat "$logs/$name.result" 2>/dev/null || echo "not run")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$logs/$name.log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$logs/$name.log" | tail -1 | cut -d' ' -f2)
  printf '%-28s %10s %8s %8s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
  [[ "$result" == ok ]] || failed=1
done
if (( failed )); then
  echo "Failures: see $logs/<target>.log and the inputs left in $build/fuzz-corpus/<target>/" >&2
fi
exit "$failed"
