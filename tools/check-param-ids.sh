#!/usr/bin/env bash
# usage: check-param-ids.sh <source-dir> [--list]
# Fails when production code holds more bare parameter-id literals than
# tools/param-id-literals.txt allows a file; parameter ids are named through `ParamId`
# (interface/ParameterCatalogue.txt). With --list, prints every literal found instead.
#
# The rule, kept narrow so that ordinary numbers never count: an integer literal counts when
# its value is a catalogued id of 100 or more and it stands where an id does:
#   - a case label of 1000 or more (smaller labels are kinds, slots and codes):  case 3122:
#   - the first argument of a call whose name holds "Param", alone or as the base of a run:
#     GetParameter(3122 ...,  SetParameter(3086 + pad ...
#   - compared with, or given to, a name ending in id, Id, ID, Param or Parameter
#     (also a constant named kParam..., unless it ends in Size or Count, a size that a queue
#     or table of parameters has):    id == 3122, kParamBank = 3140, kBankParameter{3140}
#     ("id" as the end of a longer lower-case word, as in kStepOnGrid, is not a name of an id)
#   - given to a constant named k...Target (an assignment's target id):  kFirstCableTarget = 5227
#   - given to any constexpr constant k... when it is 1000 or more, unless the name says it is
#     a bound, a size, a unit, a place or a menu item (kMax..., kDefault..., kMenu..., or ending
#     in Ms, Milliseconds, Width, Height, Size, Count, Frames, Depth, Records, Limit, Slot,
#     Slots, Place, Bytes, Words, Entries, Events, Calls, Channels, Attributes, Capacity,
#     Reserve, Version, Nb, Files, X, Y):    static constexpr int kTempo = 3120;
#   - any literal of an id range:    IdRange{239, 286}
#   - the bounds of a range test of an id: the literals after the first argument of a call
#     named ...Range when that argument is a name ending in id or Id (of 1000 or more when it
#     is some other value), and every literal of a call named in (a test that holds the id
#     itself):  InRange(id, 3045, 3084), IsInRange(hostId, ParamId::Bank, 3157),
#     InRange(motion, 3387, 3807), in(3132, 3139)  (calls whose arguments hold no parentheses)
#   - any argument, alone or as the base of a run, of a call named ...Value (a value read by
#     id):    IntValue(state, 3140), Value(state, 3086 + pad)
#   - an id made from a literal, wherever it stands:    ParamId{3122}, ParamId(3122)
# Comments and string literals are skipped. Production code is every .cpp and .h outside
# tests/, bench/, fuzz/, testing/, support/ and engine/integration/, and outside engine/dsp
# and engine/modules, whose parameter numbers are a module kind's own, not product ids. The
# generated header is in the build tree.
set -euo pipefail
src=$(cd "$1" && pwd)
mode=${2:-check}
catalogue=$src/interface/ParameterCatalogue.txt
allowed=$src/tools/param-id-literals.txt

files=$(cd "$src" && find base editor engine events interface model platform plugin quillax sampleserver tools ui \
          \( -name tests -o -name bench -o -name fuzz -o -name testing -o -name support -o -name integration -o -path engine/dsp -o -path engine/modules \) -prune \
          -o \( -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort)

found=$(cd "$src" && awk -v catalogue="$catalogue" '
BEGIN {
    while ((getline row < catalogue) > 0) {
        sub(/#.*/, "", row)
        n = split(row, f, /[ \t]+/)
        if (n == 0 || f[1] == "") { if (n > 1) { for (i = 1; i < n; ++i) f[i] = f[i + 1]; --n } else continue }
        # A run AxB is A groups of B consecutive ids, a stride (B unless given) apart.
        count = (n >= 3) ? f[3] + 0 : 1
        inner = 1
        if (n >= 3 && split(f[3], groups, "x") == 2) { count = groups[1] * groups[2]; inner = groups[2] + 0 }
        stride = (n >= 4) ? f[4] + 0 : inner
        for (i = 0; i < count; ++i) {
            id = f[1] + int(i / inner) * stride + i % inner
            if (id >= 100)
                ids[id] = 1
        }
    }
}
FNR == 1 { inComment = 0 }
{
    line = $0
    # Block comments, then line comments and string literals.
    if (inComment) {
        if (index(line, "*/") == 0) next
        line = substr(line, index(line, "*/") + 2); inComment = 0
    }
    while (index(line, "/*") > 0) {
        start = index(line, "/*"); rest = substr(line, start + 2)
        if (index(rest, "*/") == 0) { line = substr(line, 1, start - 1); inComment = 1; break }
        line = substr(line, 1, start - 1) " " substr(rest, index(rest, "*/") + 2)
    }
    gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
    sub(/\/\/.*/, "", line)
    scan(line, "case[ \t]+[0-9][0-9][0-9][0-9]+[ \t]*(:|\\.\\.\\.)")
    scan(line, "[A-Za-z_0-9]*Param[A-Za-z_0-9]*[ \t]*\\([ \t]*[0-9]+[ \t]*[,)+]")
    scan(line, "[A-Za-z_0-9]*(id|Id|ID|Param|Parameter)[ \t]*(==|!=|<=|>=|<|>|=|\\{)[ \t]*[0-9]+")
    scan(line, "kParam[A-Za-z_0-9]*[ \t]*(=|\\{)[ \t]*[0-9]+")
    scan(line, "k[A-Za-z_0-9]*Targets?[ \t]*(=|\\{)[ \t]*[0-9]+")
    scan(line, "[0-9]+[ \t]*(==|!=)[ \t]*[A-Za-z_0-9]*(id|Id|ID|Param|Parameter)[^A-Za-z_0-9]")
    scanRange(line)
    scanRangeCalls(line)
    scanConstants(line)
    scanMadeIds(line)
    scanValueCalls(line)
}
# An id made from a literal: ParamId{3140}, ParamId(3140).
function scanMadeIds(text,    piece, number) {
    while (match(text, "(^|[^A-Za-z_0-9])ParamId[ \t]*[({][ \t]*[0-9]+[ \t]*[)}]")) {
        piece = substr(text, RSTART, RLENGTH)
        text = substr(text, RSTART + RLENGTH)
        number = piece; sub(/^[^({]*[({][ \t]*/, "", number); sub(/[^0-9].*/, "", number)
        report(number)
    }
}
# Any argument that is a literal, alone or the base of a run, of a call named ...Value, which
# reads the value of the parameter it is given:  IntValue(state, 3140), Value(state, 3086 + pad)
function scanValueCalls(text,    call, args, arg, n, i, parts) {
    while (match(text, "(^|[^A-Za-z_0-9])[A-Za-z_0-9]*Value[ \t]*\\([^()]*\\)")) {
        call = substr(text, RSTART, RLENGTH)
        text = substr(text, RSTART + RLENGTH)
        args = call; sub(/^[^(]*\(/, "", args); sub(/\)$/, "", args)
        n = split(args, parts, ",")
        for (i = 1; i <= n; ++i) {
            arg = parts[i]
            gsub(/^[ \t]+|[ \t]+$/, "", arg)
            if (arg ~ /^[0-9]+([ \t]*\+.*)?$/) { sub(/[^0-9].*/, "", arg); report(arg) }
        }
    }
}
# A constexpr constant given a literal of 1000 or more, unless its name says it is no id.
function scanConstants(text,    piece, name, number) {
    if (text !~ /constexpr/) return
    while (match(text, "(^|[^A-Za-z_0-9])k[A-Z][A-Za-z_0-9]*[ \t]*(=|\\{)[ \t]*[0-9][0-9][0-9][0-9]+")) {
        piece = substr(text, RSTART, RLENGTH)
        text = substr(text, RSTART + RLENGTH)
        name = piece; sub(/^[^k]*/, "", name); sub(/[ \t]*[={].*/, "", name)
        if (name ~ /^k(Max|Default|Menu)/) continue
        if (name ~ /(Ms|Milliseconds|Width|Height|Size|Count|Frames|Depth|Records|Limit|Slots?|Place|Bytes|Words|Entries|Events|Calls|Channels|Attributes|Capacity|Reserve|Version|Nb|Files|X|Y)$/) continue
        number = piece; sub(/^.*[={][ \t]*/, "", number)
        report(number)
    }
}
# The literals of a range test of an id.
function scanRangeCalls(text,    call, name, args, first, rest) {
    while (match(text, "(^|[^A-Za-z_0-9.>:])(in|[A-Za-z_0-9]*Range)[ \t]*\\([^()]*\\)")) {
        call = substr(text, RSTART, RLENGTH)
        text = substr(text, RSTART + RLENGTH)
        sub(/^[^A-Za-z_0-9]/, "", call)
        name = call; sub(/[ \t]*\(.*/, "", name)
        args = call; sub(/^[^(]*\(/, "", args); sub(/\)$/, "", args)
        if (name == "in") { reportLiterals(args, 0); continue }
        if (index(args, ",") == 0) continue
        first = substr(args, 1, index(args, ",") - 1)
        rest = substr(args, index(args, ",") + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", first)
        if (first ~ /^[A-Za-z_][A-Za-z_0-9.>-]*(id|Id|ID)$/ && first !~ /[a-z]id$/) reportLiterals(rest, 0)
        else reportLiterals(rest, 1000)
    }
}
# Every literal of the text that is not part of a name, from least on.
function reportLiterals(piece, least,    number) {
    while (match(piece, "(^|[^A-Za-z_0-9.])[0-9]+")) {
        number = substr(piece, RSTART, RLENGTH)
        piece = substr(piece, RSTART + RLENGTH)
        sub(/^[^0-9]/, "", number)
        if (number + 0 >= least) report(number)
    }
}
# Every literal inside the braces of an IdRange.
function scanRange(text,    piece, number) {
    while (match(text, "IdRange[ \t]*\\{[^}]*")) {
        piece = substr(text, RSTART + 7, RLENGTH - 7)
        text = substr(text, RSTART + RLENGTH)
        while (match(piece, "(^|[^A-Za-z_0-9])[0-9]+")) {
            number = substr(piece, RSTART, RLENGTH)
            piece = substr(piece, RSTART + RLENGTH)
            sub(/^[^0-9]/, "", number)
            report(number)
        }
    }
}
function report(number) {
    if (number != "" && (number + 0) in ids && !(FILENAME SUBSEP FNR SUBSEP number in seen)) {
        seen[FILENAME, FNR, number] = 1
        print FILENAME ":" FNR ": " number
    }
}
function scan(text, pattern,    piece, number) {
    while (match(text, pattern)) {
        piece = substr(text, RSTART, RLENGTH)
        text = substr(text, RSTART + RLENGTH)
        if (piece ~ /^kParam[A-Za-z_0-9]*(Size|Count)[ \t]*(=|\{)/) continue
        if (piece ~ /^[A-Za-z_0-9]*[a-z]id[ \t]*(==|!=|<=|>=|<|>|=|\{)/ || piece ~ /[a-z]id[^A-Za-z_0-9]$/) continue
        # The literal: the first run of digits not inside a name.
        number = piece
        if (piece ~ /^[0-9]/) sub(/[^0-9].*/, "", number)
        else { sub(/^[^(=<>!{:]*[(=<>!{]+[ \t]*/, "", number); sub(/^case[ \t]+/, "", number); sub(/[^0-9].*/, "", number) }
        report(number)
    }
}' $files)

if [[ $mode == --list ]]; then
    [[ -n $found ]] && printf '%s\n' "$found"
    exit 0
fi

counts=$( [[ -z $found ]] || printf '%s\n' "$found" | sed 's/:.*//' | sort | uniq -c | awk '{print $2, $1}')
status=0
while read -r file count; do
    [[ -z ${file:-} ]] && continue
    limit=$(awk -v f="$file" '$1 == f { print $2 }' "$allowed")
    limit=${limit:-0}
    if (( count > limit )); then
        echo "$file: $count bare parameter-id literals, $limit allowed; name them through ParamId (interface/ParameterIds.h):" >&2
        printf '%s\n' "$found" | grep "^$file:" >&2
        status=1
    fi
done <<< "$counts"
exit $status
