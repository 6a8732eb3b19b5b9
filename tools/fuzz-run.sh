#!/usr/bin/env bash
# Runs one fuzz target for a fixed number of runs over its seed folders:
#   fuzz-run.sh <fuzzer> <scratch-corpus> <runs> <seed-folder>...
# Fails on any crash, sanitizer report, leak, or input slower than one second.
set -euo pipefail
fuzzer=$1 scratch=$2 runs=$3
shift 3
rm -rf "$scratch"
mkdir -p "$scratch"
exec "$fuzzer" -runs="$runs" -timeout=1 -rss_limit_mb=2048 -detect_leaks=1 \
  -artifact_prefix="$scratch/" "$scratch" "$@"
