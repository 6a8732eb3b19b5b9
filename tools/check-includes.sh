#!/usr/bin/env bash
# usage: check-includes.sh <build-dir> [ninja] [dependency listing]
# Fails when an object file of ours included a header of a library its target does not link,
# or a header from a folder its target must not include from. The headers are those the
# compiler recorded in Ninja's dependency log (every header, also those reached through other
# headers); <build-dir>/layering-manifest.txt (written by cmake/KeltoLayering.cmake) says which
# library owns which folder and what each target links; a folder inside a target's own folder
# that another library owns is that library's. A library made of layered parts ("part" lines)
# also fails when a part's object includes a header of a part not below its own (a unity object
# is of the part of the files it is made of). A dependency listing in the form of
# `ninja -t deps` may be given instead of the tree's (the checker's own test does).
set -euo pipefail
build=$(cd "$1" && pwd)
ninja=${2:-ninja}
listing=${3:-}
manifest=$build/layering-manifest.txt
[[ -f $manifest ]] || { echo "no $manifest: configure the tree first" >&2; exit 2; }

deps() {
  if [[ -n $listing ]]; then cat "$listing"; else "$ninja" -C "$build" -t deps; fi
}

deps | awk -v build="$build" -v manifest="$manifest" '
function canon(path,    n, parts, out, i, k) {
    if (substr(path, 1, 1) != "/")
        path = build "/" path
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; ++i) {
        if (parts[i] == "" || parts[i] == ".")
            continue
        if (parts[i] == "..") { if (k > 0) --k; continue }
        out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; ++i)
        path = path "/" out[i]
    return path
}
# The longest owned folder holding the file, or "".
function ownerDir(file,    dir) {
    if (file in ownerDirCache)
        return ownerDirCache[file]
    dir = file
    while (dir != "") {
        sub(/\/[^\/]*$/, "", dir)
        if (dir in ownedBy)
            return ownerDirCache[file] = dir
    }
    return ownerDirCache[file] = ""
}
# Its owners, as " a b c ", or "".
function owners(file,    dir) {
    dir = ownerDir(file)
    return dir == "" ? "" : ownedBy[dir]
}
# True when one of the owners (" a b c ") is made in the folder `folder`.
function sameHome(owners_, folder,    n, libs_, i) {
    n = split(owners_, libs_, " ")
    for (i = 1; i <= n; ++i)
        if (home[libs_[i]] == folder)
            return 1
    return 0
}
function under(file, dir) {
    return dir != "" && (file == dir || index(file, dir "/") == 1)
}
# The folder of the part of `lib` holding the file (the longest), or "".
function partOf(lib, file,    n, dirs_, i, best) {
    best = ""
    n = split(partDirs[lib], dirs_, " ")
    for (i = 1; i <= n; ++i)
        if (under(file, dirs_[i]) && length(dirs_[i]) > length(best))
            best = dirs_[i]
    return best
}
BEGIN {
    while ((getline line < manifest) > 0) {
        n = split(line, f, " ")
        if (f[1] == "owner")
            ownedBy[f[2]] = ownedBy[f[2]] " " f[3] " "
        else if (f[1] == "home")
            home[f[2]] = f[3]
        else if (f[1] == "links")
            for (i = 3; i <= n; ++i)
                links[f[2], f[i]] = 1
        else if (f[1] == "forbid")
            forbidden[f[2]] = forbidden[f[2]] " " f[3]
        else if (f[1] == "part") {
            partDirs[f[2]] = partDirs[f[2]] " " f[3]
            partRank[f[2], f[3]] = f[4]
        }
    }
    failures = 0
}
/^[^ ]/ {
    target = ""
    if (match($1, /CMakeFiles\/[^\/]+\.dir\//)) {
        target = substr($1, RSTART + 11, RLENGTH - 11 - 5)
        if (!(target in home))
            target = ""
    }
    object = $1
    sub(/:$/, "", object)
    # A unity object is compiled from the files its generated source includes: those are its
    # sources, not includes of it.
    delete unitySources
    unity = object ~ /\/Unity\/unity_[^\/]+_cxx\.cxx\.o$/
    if (unity) {
        unityFile = canon(substr(object, 1, length(object) - 2))
        while ((getline line < unityFile) > 0)
            if (match(line, /^#include "[^"]+"/))
                unitySources[canon(substr(line, RSTART + 10, RLENGTH - 11))] = 1
        close(unityFile)
    }
    objectPart = ""
    if (target in partDirs && unity) {
        # Its sources stand for its part; should they come from several, the lowest of them
        # is the one every include must be below.
        for (source in unitySources) {
            sourcePart = partOf(target, source)
            if (sourcePart != "" && (objectPart == "" || partRank[target, sourcePart] + 0 < partRank[target, objectPart] + 0))
                objectPart = sourcePart
        }
    } else if (target in partDirs) {
        source = object
        sub(/^.*\.dir\//, "", source)
        sub(/\.o$/, "", source)
        objectPart = partOf(target, canon(home[target] "/" source))
    }
    next
}
/^    / && target != "" {
    file = canon($1)
    if (target in forbidden) {
        m = split(forbidden[target], dirs, " ")
        for (i = 1; i <= m; ++i)
            if (under(file, dirs[i]) && !((object, dirs[i]) in reported)) {
                reported[object, dirs[i]] = 1
                printf "%s: %s includes %s (and maybe more) from %s, which %s must not include from\n", target, object, file, dirs[i], target
                ++failures
            }
    }
    if (objectPart != "") {
        filePart = partOf(target, file)
        if (filePart != "" && filePart != objectPart &&
            partRank[target, filePart] + 0 >= partRank[target, objectPart] + 0 &&
            !((object, filePart) in reported)) {
            reported[object, filePart] = 1
            printf "%s: %s includes %s (and maybe more) from the part %s, which is not below the part %s\n", target, object, file, filePart, objectPart
            ++failures
        }
    }
    own = owners(file)
    if (own == "")
        next
    # The source an object is compiled from is no include, wherever the target takes it from.
    if (file in unitySources)
        next
    source = object
    sub(/^.*\.dir\//, "", source)
    sub(/\.o$/, "", source)
    if (length(file) > length(source) && substr(file, length(file) - length(source)) == "/" source)
        next
    # The folder of the target is its own, but for a folder inside it that another library
    # owns (a library made of layered parts keeps its parts in sub-folders).
    # Libraries made in the same folder as the target (a fixture beside its library, a test
    # plug-in beside its kit) share the headers there with it.
    dir = ownerDir(file)
    if (under(file, home[target]) && !(dir != home[target] && under(dir, home[target]) && !sameHome(own, home[target])))
        next
    m = split(own, libs, " ")
    for (i = 1; i <= m; ++i)
        if ((target, libs[i]) in links)
            next
    gsub(/^ +| +$/, "", own)
    gsub(/ +/, " or ", own)
    if (!((object, own) in reported)) {
        reported[object, own] = 1
        printf "%s: %s includes %s (and maybe more), a header of %s, which %s does not link\n", target, object, file, own, target
        ++failures
    }
}
END {
    if (failures > 0) {
        printf "%d include(s) against the layering (ARCHITECTURE.md)\n", failures
        exit 1
    }
    print "includes follow the links"
}'
