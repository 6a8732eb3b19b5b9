#!/usr/bin/env bash
# The seam check on a small tree: it reports the seams only tests attach (by class, not by
# name alone), passes the ones production attaches directly or through a base, honours the
# allowance and fails on a stale allowance line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../../check-seams.py
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/model/include/model" "$tree/model/src" "$tree/model/tests" "$tree/tools"
cp "$here/sample.h" "$tree/model/include/model/sample.h"
cp "$here/sample.cpp" "$tree/model/src/sample.cpp"
cp "$here/sample-test.cpp" "$tree/model/tests/sample-test.cpp"
echo "Clocked::SetClock a test's clock" > "$tree/tools/seam-allowance.txt"

expected="Filters::AddHeardListener Filters::SetDialogs Filters::SetShared Filters::SetSink"
found=$( (python3 "$check" "$tree" 2>&1 >/dev/null || true) | sed -n 's/^loose seam: \([^ ]*\) .*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')
if [[ $found != "$expected" ]]; then
    echo "loose seams reported: $found" >&2
    echo "expected:             $expected" >&2
    python3 "$check" "$tree" --list >&2
    exit 1
fi

# Allowed, they pass; an allowance whose seam is attached fails.
printf '%s\n' "Clocked::SetClock a test's clock" "Filters::AddHeardListener x" "Filters::SetDialogs x" \
    "Filters::SetShared x" "Filters::SetSink x" > "$tree/tools/seam-allowance.txt"
python3 "$check" "$tree" >/dev/null
echo "Chunks::SetDialogs attached after all" >> "$tree/tools/seam-allowance.txt"
if python3 "$check" "$tree" 2>/dev/null; then
    echo "a stale allowance line passed" >&2
    exit 1
fi
echo "seam check: $found reported as expected"
