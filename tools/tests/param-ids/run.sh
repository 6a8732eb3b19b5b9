#!/usr/bin/env bash
# The parameter-id check on a small tree: it reports the lines of sample-source.txt marked
# "// id" and no other, reads the catalogue's runs (groups a stride apart, strided runs), and
# fails only past a file's allowance.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../../check-param-ids.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
for d in base editor engine events interface model platform plugin quillax sampleserver tools ui; do mkdir -p "$tree/$d"; done
mkdir -p "$tree/model/src"
cp "$here/catalogue.txt" "$tree/interface/ParameterCatalogue.txt"
cp "$here/sample-source.txt" "$tree/model/src/Sample.cpp"
: > "$tree/tools/param-id-literals.txt"

expected=$(grep -n '// id$' "$here/sample-source.txt" | cut -d: -f1 | sort -n | uniq | tr '\n' ' ')
found=$(bash "$check" "$tree" --list | cut -d: -f2 | sort -n | uniq | tr '\n' ' ')
if [[ $found != "$expected" ]]; then
    echo "reported lines: $found" >&2
    echo "expected lines: $expected" >&2
    bash "$check" "$tree" --list >&2
    exit 1
fi

# Over the allowance fails; at it passes.
if bash "$check" "$tree" 2>/dev/null; then
    echo "a file over its allowance passed" >&2
    exit 1
fi
count=$(bash "$check" "$tree" --list | grep -c .)
echo "model/src/Sample.cpp $count" > "$tree/tools/param-id-literals.txt"
bash "$check" "$tree"
echo "param-id check: lines $found reported as expected"
