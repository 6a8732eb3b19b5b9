#!/usr/bin/env bash
# The include checker on a made-up tree: a clean listing passes; a lower library including an
# upper one's header, a forbidden folder, a library including one it does not link, a
# library including a part in a folder of its own that it does not link, and a part of a
# library including a part of its own layer or above fail. A unity object's sources (those its
# generated file includes) are no includes of it, wherever they lie; what else it includes is,
# and a unity object of a part's files is held to that part's layer.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
check=$here/../../../tools/check-includes.sh
status=0
"$check" "$here/tree" ninja "$here/deps-clean.txt" > /dev/null || { echo "clean listing refused"; status=1; }
out=$("$check" "$here/tree" ninja "$here/deps-broken.txt")
[[ $? -eq 1 ]] || { echo "broken listing passed"; status=1; }
for expected in "low.dir/src/A.cpp.o includes /src/high/include/high/H.h (and maybe more), a header of high" \
                "low.dir/src/A.cpp.o includes /juce/gui/Window.h (and maybe more) from /juce/gui" \
                "other.dir/src/C.cpp.o includes /src/low/include/low/A.h (and maybe more), a header of low" \
                "outer.dir/src/E.cpp.o includes /src/outer/inner/include/inner/I.h (and maybe more), a header of inner" \
                "parted.dir/base/src/B.cpp.o includes /src/parted/include/parted/P.h (and maybe more) from the part /src/parted, which is not below the part /src/parted/base" \
                "parted.dir/side1/src/S.cpp.o includes /src/parted/side2/include/parted/side2/T.h (and maybe more) from the part /src/parted/side2, which is not below the part /src/parted/side1" \
                "high_tests.dir/Unity/unity_1_cxx.cxx.o includes /src/other/tests/Shared.cpp (and maybe more), a header of other" \
                "parted.dir/Unity/unity_base_0_cxx.cxx.o includes /src/parted/side1/include/parted/side1/S.h (and maybe more) from the part /src/parted/side1, which is not below the part /src/parted/base" \
                "8 include(s) against the layering"; do
  grep -qF "$expected" <<<"$out" || { echo "missing: $expected"; echo "$out"; status=1; }
done
exit $status
