#!/usr/bin/env python3
"""Fails when production code declares an attach point that only tests attach.

usage: check-seams.py <source-dir> [--list]

An attach point is a member function through which one object is handed another to call
later: a setter or registration of a dialog, link, chooser, listener, delegate or sink.
Declared in a production header, it is
  - Set...(X*), Set...(X&), Set...(std::unique_ptr<X>), Set...(std::shared_ptr<X>),
    Attach...(X*) with X an interface
    (a class with a pure virtual function):            SetDialogs(ModelDialogInterface*)
  - Set...(F) with F a std::function or a name for one:  SetTransferListener(std::function<...>)
  - Add...Listener(...) and Register...(...) of anything.
Such a seam is attached when production code calls it somewhere (a call, or its address
taken), or when it overrides a seam of a base class that is; a seam that only tests call is
a piece the running plug-in never uses. The check lists those and fails on each one not in
tools/seam-allowance.txt, whose lines name a seam (Class::Function) and say why it may stay
loose.

Callers are found by name and tied to the declaring class without a compiler: the object a
call goes through is looked up where the calling file (or its own header) declares it, or as
the result of the getter it comes from; a call counts for the classes named there and those
derived from them. When the object cannot be found so (a call on the class's own members, an
expression), the call counts for every class of that name the file names or whose header it
includes. Production
code is every .cpp and .h of the product's folders outside
tests/, bench/, fuzz/, testing/, support/ and integration/; --list prints every seam found
with its callers' count.
"""

import pathlib
import re
import sys

FOLDERS = ("base", "editor", "engine", "events", "interface", "model", "platform", "plugin",
           "quillax", "sampleserver", "tools", "ui")
NOT_PRODUCTION = {"tests", "bench", "fuzz", "testing", "support", "integration"}

DECLARATION = re.compile(
    r"(?:virtual\s+)?(?:void|bool|int)\s+((?:Set|Register|Add|Attach)\w*)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)"
    r"\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:final\s*)?(?:[;{]|=\s*0)")
FUNCTION_ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*std::function\b")
INCLUDE = re.compile(r"#\s*include\s*[<\"]([^>\"]+)[>\"]")
CLASS_HEAD = re.compile(r"\b(?:class|struct)\s+(?:\w+\s+)?(\w+)\s*(?:final\s*)?(?::\s*([^;{]*))?\{")


def classes_of(text):
    """(start, end, name) of every class body, and the base names of each class."""
    bodies, bases = [], {}
    for match in CLASS_HEAD.finditer(text):
        name = match.group(1)
        if match.group(2):
            bases.setdefault(name, set()).update(
                w.split("::")[-1] for w in re.findall(r"[A-Za-z_][\w:]*", match.group(2))
                if w not in ("public", "private", "protected", "virtual"))
        depth, i = 0, match.end() - 1
        while i < len(text):
            if text[i] == "{":
                depth += 1
            elif text[i] == "}":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        bodies.append((match.end(), i, name))
    return bodies, bases


def enclosing(bodies, position):
    inside = [b for b in bodies if b[0] <= position < b[1]]
    return min(inside, key=lambda b: b[1] - b[0])[2] if inside else None


def strip(text):
    """The text with comments and string/char literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == '"' and text.startswith('R"', i - 1) and (i < 2 or not text[i - 2].isalnum()):
            delim_end = text.find("(", i)
            delim = text[i + 1:delim_end]
            j = text.find(")" + delim + '"', delim_end)
            j = n if j < 0 else j + len(delim) + 2
            out.append('""' + "".join("\n" for ch in text[i:j] if ch == "\n"))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def production_files(root):
    for folder in FOLDERS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            if NOT_PRODUCTION.intersection(path.relative_to(root).parts[:-1]):
                continue
            yield path


def split_parameters(text):
    depth, start, parts = 0, 0, []
    for i, c in enumerate(text):
        if c in "<([":
            depth += 1
        elif c in ">)]":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


def is_seam(name, parameters, function_aliases, interfaces):
    parameters = split_parameters(parameters)
    if name.startswith("Register") or (name.startswith("Add") and name.endswith("Listener")):
        return bool(parameters)
    if len(parameters) != 1:
        return False
    parameter = re.sub(r"\s*=.*$", "", parameters[0])  # a default value
    words = re.findall(r"[A-Za-z_][\w:]*", parameter)
    if name.startswith("Set") and ("std::function" in parameter or (words and words[0] in function_aliases)):
        return True
    owned = re.match(r"^std::(?:unique|shared)_ptr<\s*([\w:]+)\s*>", parameter)
    if owned:
        return name.startswith("Set") and owned.group(1).split("::")[-1] in interfaces
    if parameter.startswith("const "):
        return False
    pointer = re.match(r"^([A-Za-z_][\w:]*)\s*([*&])(?![*&])", parameter)
    if not pointer or not (name.startswith("Set") or name.startswith("Attach")):
        return False
    return pointer.group(1).split("::")[-1] in interfaces


def is_call(text, start):
    """Whether the name at start is used (called, or its address taken), not declared."""
    before = text[:start].rstrip()
    if before.endswith("::"):
        qualifier = re.search(r"([\w:]*::)$", before)
        before = before[:len(before) - len(qualifier.group(1))].rstrip()
        if before.endswith("&"):
            return True  # &Class::Name
    if re.search(r"(?:\breturn|->|\.|&&|\|\||\bco_return)$", before):
        return True
    # A type, a pointer or reference mark or a template's end before the name: a declaration.
    return not re.search(r"(?:[\w>*&~])$", before)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    listing = len(sys.argv) > 2 and sys.argv[2] == "--list"
    raw = {path: path.read_text(encoding="utf-8", errors="replace") for path in production_files(root)}
    files = {path: strip(text) for path, text in raw.items()}
    headers_by_stem = {}
    for path in files:
        if path.suffix == ".h":
            headers_by_stem.setdefault(path.stem, []).append(path)

    function_aliases = set()
    for text in files.values():
        function_aliases.update(FUNCTION_ALIAS.findall(text))

    # Classes with a pure virtual function: the interfaces a seam hands over.
    headers = {path: classes_of(text) for path, text in files.items() if path.suffix == ".h"}
    interfaces = set()
    bases = {}
    for path, (bodies, file_bases) in headers.items():
        for name, names in file_bases.items():
            bases.setdefault(name, set()).update(names)
        for match in re.finditer(r"\)\s*(?:const\s*)?(?:noexcept\s*)?=\s*0\s*;", files[path]):
            owner = enclosing(bodies, match.start())
            if owner is not None:
                interfaces.add(owner)

    seams = {}  # (class, name) -> (header, line)
    for path, (bodies, _) in headers.items():
        text = files[path]
        for match in DECLARATION.finditer(text):
            name, parameters = match.group(1), match.group(2)
            owner = enclosing(bodies, match.start(1))
            if owner is not None and is_seam(name, parameters, function_aliases, interfaces):
                line = text.count("\n", 0, match.start(1)) + 1
                seams.setdefault((owner, name), (path.relative_to(root), line))

    # Every class that derives from a given one, itself included.
    derived = {}
    for owner, _ in seams:
        family, grew = {owner}, True
        while grew:
            grew = False
            for name, names in bases.items():
                if name not in family and names & family:
                    family.add(name)
                    grew = True
        derived[owner] = family

    names = {name for _, name in seams}
    use = re.compile(r"\b(" + "|".join(map(re.escape, sorted(names))) + r")\s*[()]") if names else None
    known = {owner for owner, _ in seams} | set(bases) | interfaces
    getters = {}  # a function's name -> the classes its declarations return
    for path in headers:
        for match in re.finditer(r"([\w:<>,]+)\s*[*&]?\s*\b(\w+)\s*\([^;{]*\)\s*(?:const\s*)?[;{]", files[path]):
            getters.setdefault(match.group(2), set()).update(
                w.split("::")[-1] for w in re.findall(r"[\w:]+", match.group(1)) if w.split("::")[-1] in known)

    def receiver_classes(text, context, start):
        """The classes the object before .Name( or ->Name( is declared as; None if unknown."""
        before = text[:start]
        match = re.search(r"(\w+)\s*(\(\s*\))?\s*(?:\[[^\]]*\]\s*)?(?:\.|->)\s*$", before)
        if not match:
            return None
        name = match.group(1)
        if match.group(2):
            return getters.get(name) or None
        found = set()
        for declaration in re.finditer(r"([\w:<>, ]+?)[\s*&]+\b" + re.escape(name) + r"\b\s*[;={(,)\[]", context):
            found.update(w.split("::")[-1] for w in re.findall(r"[\w:]+", declaration.group(1))
                         if w.split("::")[-1] in known)
        return found or None

    callers = {seam: 0 for seam in seams}
    for path, text in files.items():
        if use is None:
            break
        calls = [(m.group(1), m.start(1)) for m in use.finditer(text) if is_call(text, m.start(1))]
        if not calls:
            continue
        # A source file sees what its own header declares (its members' types).
        seen = [path] + [h for h in headers_by_stem.get(path.stem, ()) if h != path]
        context = "\n".join(files[source] for source in seen)
        words, includes = set(), set()
        for source in seen:
            words.update(re.findall(r"\w+", files[source]))
            includes.update(INCLUDE.findall(raw[source]))
        for name, start in calls:
            typed = receiver_classes(text, context, start)
            for (owner, seam_name), (header, _) in seams.items():
                if seam_name != name:
                    continue
                if typed is not None:
                    attached = bool(typed & derived[owner])
                else:
                    attached = bool(words & derived[owner]) or any(str(header).endswith(i) for i in includes)
                if attached:
                    callers[(owner, seam_name)] += 1

    # An override of a seam that is attached through its base is attached.
    def ancestors(name):
        seen, todo = set(), [name]
        while todo:
            for base in bases.get(todo.pop(), ()):
                if base not in seen:
                    seen.add(base)
                    todo.append(base)
        return seen

    for owner, name in seams:
        if callers[(owner, name)] == 0 and any(callers.get((a, name), 0) for a in ancestors(owner)):
            callers[(owner, name)] = -1

    allowance_file = root / "tools" / "seam-allowance.txt"
    allowed = set()
    if allowance_file.is_file():
        for row in allowance_file.read_text(encoding="utf-8").splitlines():
            row = row.split("#", 1)[0].strip()
            if row:
                allowed.add(row.split()[0])

    def label(seam):
        return f"{seam[0]}::{seam[1]}"

    if listing:
        for seam in sorted(seams):
            header, line = seams[seam]
            count = callers[seam]
            how = "attached through its base" if count < 0 else f"{count} call(s) outside tests"
            print(f"{label(seam)}: {how}; {header}:{line}")
        return 0

    loose = sorted(label(seam) for seam, count in callers.items() if count == 0)
    failures = [seam for seam in loose if seam not in allowed]
    stale = sorted(allowed.difference(loose))
    for seam in failures:
        owner, name = seam.split("::")
        header, line = seams[(owner, name)]
        print(f"loose seam: {seam} ({header}:{line}) has no caller outside tests", file=sys.stderr)
    for seam in stale:
        print(f"allowance without a loose seam: {seam} (tools/seam-allowance.txt)", file=sys.stderr)
    if failures or stale:
        print("Attach each seam in production code, remove it, or allow it with a reason in "
              "tools/seam-allowance.txt.", file=sys.stderr)
        return 1
    print(f"seams: {len(seams)} attach points, {len(loose)} allowed loose")
    return 0


if __name__ == "__main__":
    sys.exit(main())
