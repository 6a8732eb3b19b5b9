#!/usr/bin/env bash
# usage: check-direct-includes.sh <source-dir> <folder> <header-folder> <allowance> [<only>]
# Fails when a file under <folder> (a .h or .cpp, tests included) names a header of
# <header-folder> in an #include, unless the allowance file lists it with its reason; and
# when the allowance lists a file that no longer does, so that the list only shrinks.
# <only>, an extended regular expression, narrows the files checked to the paths (from
# <source-dir>) it matches: "/include/" for a folder's public headers alone.
# The include check (check-includes.sh) follows links, and a folder may link a library whose
# headers it must still not name (the editor links the product kernel through the model).
# Allowance lines: a path from <source-dir>, then the reason; "#" starts a comment.
set -euo pipefail
src=$(cd "$1" && pwd)
folder=$2
headers=$3
allowance=$4
only=${5:-}
[[ -f $allowance ]] || { echo "no allowance file $allowance" >&2; exit 2; }

found=$(cd "$src" && grep -rlE --include='*.h' --include='*.cpp' \
          "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$headers/" "$folder" | LC_ALL=C sort || true)
if [[ -n $only ]]; then
    found=$(grep -E "$only" <<<"$found" || true)
fi
allowed=$(sed -e 's/#.*//' "$allowance" | awk 'NF { print $1 }' | LC_ALL=C sort -u)

failures=0
while IFS= read -r file; do
    [[ -z $file ]] && continue
    if ! grep -qxF "$file" <<<"$allowed"; then
        grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$headers/" "$src/$file" | sed "s|^|$file:|"
        failures=$((failures + 1))
    fi
done <<<"$found"
while IFS= read -r file; do
    [[ -z $file ]] && continue
    if ! grep -qxF "$file" <<<"$found"; then
        echo "$file: includes nothing of $headers now; drop it from $(basename "$allowance")"
        failures=$((failures + 1))
    fi
done <<<"$allowed"
what=$folder
[[ -n $only ]] && what="$folder (paths matching $only)"
if ((failures > 0)); then
    echo "$failures file(s) of $what against the rule that it includes nothing of $headers"
    exit 1
fi
echo "$what includes nothing of $headers but what $(basename "$allowance") allows"
