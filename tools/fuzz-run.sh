#!/usr/bin/env bash
# Runs one fuzz target over its seed folders, as CTest does (a fixed number of runs and a
# fixed random seed, so that a failure repeats) or for a time (tools/fuzz.sh):
#   fuzz-run.sh <fuzzer> <scratch-corpus> <runs> <seed-folder>...
#   KELTO_FUZZ_SECONDS=<s> fuzz-run.sh ...   (runs for s seconds instead, random seed)
# <fuzzer> is the program of all targets (kelto_fuzz); KELTO_FUZZ_TARGET names the target.
# Fails on any crash, sanitizer report, leak, input slower than KELTO_FUZZ_INPUT_TIMEOUT
# seconds (five unless set: a hang; the kit targets take up to half a second an input under
# the sanitizers, a whole-model restore about two, more on a busy machine), or allocation beyond what any input of ours can justify. New inputs go to the scratch folder only, so
# committed corpus folders are never written; a failing input is left there as crash-*,
# leak-*, timeout-* or oom-*.
set -euo pipefail
fuzzer=$1 scratch=$2 runs=$3
shift 3

rm -rf "$scratch"
mkdir -p "$scratch"
seed_folders=()
for folder in "$@"; do
  [[ -d "$folder" ]] && seed_folders+=("$folder")
done

budget=(-runs="$runs" -seed=20240901)
if [[ -n "${KELTO_FUZZ_SECONDS:-}" ]]; then
  budget=(-max_total_time="$KELTO_FUZZ_SECONDS" -runs="${KELTO_FUZZ_MAX_RUNS:--1}")
fi

exec "$fuzzer" "${budget[@]}" -timeout="${KELTO_FUZZ_INPUT_TIMEOUT:-5}" -rss_limit_mb=2048 -malloc_limit_mb=512 -detect_leaks=1 \
  -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch" "${seed_folders[@]}"
