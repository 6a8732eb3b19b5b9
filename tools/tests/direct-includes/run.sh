#!/usr/bin/env bash
# The direct-include check on a small tree: an include of the forbidden folder fails unless
# allowed, a commented-out or differently rooted one does not count, and an allowance for a
# file that no longer includes fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../../check-direct-includes.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/ed/src" "$tree/ed/tests"
printf '#include "eng/prod/A.h"\n' > "$tree/ed/src/Uses.cpp"
printf '// #include "eng/prod/A.h"\n#include "iface/eng/prod/B.h"\n#include "eng/product2/C.h"\n' > "$tree/ed/src/Clean.cpp"
printf '  #  include <eng/prod/D.h>\n' > "$tree/ed/tests/Rig.h"
allow=$tree/allow.txt

fail() { echo "$1" >&2; exit 1; }
: > "$allow"
out=$(bash "$check" "$tree" ed eng/prod "$allow") && fail "forbidden includes passed"
grep -q '^ed/src/Uses.cpp:1:' <<<"$out" || fail "missed the include in Uses.cpp: $out"
grep -q '^ed/tests/Rig.h:1:' <<<"$out" || fail "missed the include in Rig.h: $out"
grep -q 'Clean.cpp' <<<"$out" && fail "counted a comment or another folder: $out"
printf 'ed/src/Uses.cpp  reason\n# a comment\ned/tests/Rig.h  reason\n' > "$allow"
bash "$check" "$tree" ed eng/prod "$allow" > /dev/null || fail "allowed includes refused"
printf 'ed/src/Clean.cpp  stale\n' >> "$allow"
out=$(bash "$check" "$tree" ed eng/prod "$allow") && fail "a stale allowance passed"
grep -q 'ed/src/Clean.cpp: includes nothing' <<<"$out" || fail "stale allowance not named: $out"
# Narrowed to public headers: the source file and the test rig fall outside, and an
# allowance for a file outside counts as stale.
mkdir -p "$tree/ed/include/ed"
printf '#include "eng/prod/E.h"\n' > "$tree/ed/include/ed/Public.h"
: > "$allow"
out=$(bash "$check" "$tree" ed eng/prod "$allow" /include/) && fail "a public header's include passed"
grep -q '^ed/include/ed/Public.h:1:' <<<"$out" || fail "missed the public header: $out"
grep -qE 'Uses.cpp|Rig.h' <<<"$out" && fail "counted a file outside the narrowed paths: $out"
printf 'ed/include/ed/Public.h  reason\n' > "$allow"
bash "$check" "$tree" ed eng/prod "$allow" /include/ > /dev/null || fail "allowed public header refused"
printf 'ed/src/Uses.cpp  outside\n' >> "$allow"
out=$(bash "$check" "$tree" ed eng/prod "$allow" /include/) && fail "an allowance outside the narrowed paths passed"
grep -q 'ed/src/Uses.cpp: includes nothing' <<<"$out" || fail "allowance outside not named: $out"
echo "direct-include check: forbidden, allowed and stale entries reported as expected, also narrowed"
