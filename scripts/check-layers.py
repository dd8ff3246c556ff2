#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Keeps the source folders layered: a file may include project headers only from
# the folders its own folder sits on (the table below), os/, engine/ and manager/
# stay free of Qt and libpulse, deck/ and tool/ name nothing of libpulse (its
# types and calls stay inside audio/), and no chain of project includes comes back to
# where it started. Quoted names are looked up by bare name across the project's
# folders (each folder is an include directory); names found nowhere, such as
# generated .moc and resource headers, are left alone. tests/, bench/ and fuzz/
# may include anything but take part in the loop check. Prints every finding as
# path:line and exits 1, or prints one line of summary and exits 0.
# `--self-test` runs the check on small made-up trees first.
import re, sys, tempfile
from pathlib import Path

# Folder -> folders whose headers it may include. Generated headers (moc, Qt
# resources) live in no folder here and so pass anywhere.
ALLOWED = {
    "os":      {"os"},
    "engine":  {"os", "engine"},
    "manager": {"os", "engine", "manager"},
    "audio":   {"os", "engine", "audio"},
    "desktop": {"os", "engine", "manager", "desktop"},
    "deck":    {"os", "engine", "manager", "audio", "desktop", "deck"},
    "tool":    {"os", "engine", "manager", "audio", "tool"},
}
NO_QT_OR_PULSE = {"os", "engine", "manager"}
# Above audio/, which keeps libpulse to itself: neither its headers nor its names.
NO_PULSE = {"deck", "tool"}
PULSE_NAME = re.compile(r"\b(pa_[a-z0-9_]+|PA_[A-Z0-9_]+)\b")
ANYTHING_GOES = ["tests", "bench", "fuzz"]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_OR_PULSE = re.compile(r"^(Q[A-Z]|Qt|pulse/)")


def check(root):
    root = Path(root)
    files = sorted(p for folder in [*ALLOWED, *ANYTHING_GOES] if (root / folder).is_dir()
                   for p in (root / folder).rglob("*") if p.suffix in SOURCE_SUFFIXES)
    by_name = {}
    for p in files:
        by_name.setdefault(p.name, p)
    findings, edges, quoted = [], {p: [] for p in files}, 0
    for p in files:
        rel = p.relative_to(root)
        layer = rel.parts[0]
        text = p.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            if layer in NO_PULSE:
                for name in dict.fromkeys(PULSE_NAME.findall(line)):
                    findings.append(f"{rel}:{number}: uses {name}, which audio/ keeps to itself")
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            if kind == "<":
                if layer in NO_PULSE and name.startswith("pulse/"):
                    findings.append(f"{rel}:{number}: includes <{name}>, which audio/ keeps to itself")
                if layer in NO_QT_OR_PULSE and QT_OR_PULSE.match(name):
                    what = "pulse" if name.startswith("pulse/") else "Qt"
                    findings.append(f"{rel}:{number}: includes <{name}> from layer {what}")
                continue
            target = p.parent / name
            target = target if target in edges else by_name.get(Path(name).name)
            if target is None:
                continue
            quoted += 1
            edges[p].append(target)
            their = target.relative_to(root).parts[0]
            if layer in ALLOWED and their not in ALLOWED[layer]:
                findings.append(f'{rel}:{number}: includes "{name}" from layer {their}')
    return findings + cycles(edges, root), len(files), quoted


def cycles(edges, root):
    # Depth-first search; every edge back into the current path closes a loop.
    # A loop is reported once, rotated to start at its smallest file.
    state, path, seen, found = {}, [], set(), []

    def visit(node):
        state[node] = "open"
        path.append(node)
        for nxt in edges[node]:
            if state.get(nxt) == "open":
                loop = [str(n.relative_to(root)) for n in path[path.index(nxt):]]
                start = loop.index(min(loop))
                loop = loop[start:] + loop[:start]
                if tuple(loop) not in seen:
                    seen.add(tuple(loop))
                    found.append("cycle: " + " -> ".join(loop + loop[:1]))
            elif nxt not in state:
                visit(nxt)
        path.pop()
        state[node] = "done"

    sys.setrecursionlimit(max(1000, 4 * len(edges)))
    for node in edges:
        if node not in state:
            visit(node)
    return found


SELF_TESTS = [
    ("upward include", {"engine/a.cpp": '#include "b.h"\n', "deck/b.h": ""},
     ['engine/a.cpp:1: includes "b.h" from layer deck']),
    ("sideways include", {"tool/a.cpp": '\n#include "b.h"\n', "desktop/b.h": "",
                          "audio/c.cpp": '#include "d.h"\n', "manager/d.h": ""},
     ['audio/c.cpp:1: includes "d.h" from layer manager',
      'tool/a.cpp:2: includes "b.h" from layer desktop']),
    ("Qt and pulse below audio", {"engine/a.cpp": "#include <QString>\n#include <vector>\n",
                                  "os/b.cpp": "#include <QtCore/QObject>\n",
                                  "manager/c.h": "#  include <pulse/pulseaudio.h>\n"},
     ["engine/a.cpp:1: includes <QString> from layer Qt",
      "manager/c.h:1: includes <pulse/pulseaudio.h> from layer pulse",
      "os/b.cpp:1: includes <QtCore/QObject> from layer Qt"]),
    ("libpulse above audio", {"deck/t.cpp": "#include <QString>\nconst pa_sample_spec s{PA_SAMPLE_U8};\n",
                              "tool/u.cpp": "#include <pulse/simple.h>\n",
                              "audio/p.cpp": "#include <pulse/pulseaudio.h>\npa_frame_size(0);\n"},
     ["deck/t.cpp:2: uses pa_sample_spec, which audio/ keeps to itself",
      "deck/t.cpp:2: uses PA_SAMPLE_U8, which audio/ keeps to itself",
      "tool/u.cpp:1: includes <pulse/simple.h>, which audio/ keeps to itself"]),
    ("two-file cycle", {"deck/x.h": '#include "y.h"\n', "deck/y.h": '#include "x.h"\n'},
     ["cycle: deck/x.h -> deck/y.h -> deck/x.h"]),
    ("cycle through tests", {"tests/t.h": '#include "a.h"\n', "deck/a.h": '#include "t.h"\n'},
     ['deck/a.h:1: includes "t.h" from layer tests', "cycle: deck/a.h -> tests/t.h -> deck/a.h"]),
    ("clean tree", {"os/f.h": "#include <unistd.h>\n", "engine/e.h": '#include "f.h"\n',
                    "desktop/d.h": '#include <QString>\n#include "e.h"\n',
                    "deck/w.cpp": '#include "d.h"\n#include "e.h"\n#include "w.moc"\n',
                    "tool/t.cpp": '#include "a.h"\n#include "e.h"\n', "audio/a.h": "#include <QObject>\n",
                    "tests/deck/w_test.cpp": '#include "w.cpp"\n#include "d.h"\n'},
     []),
]


def self_test():
    failures = 0
    for title, tree, expected in SELF_TESTS:
        with tempfile.TemporaryDirectory() as scratch:
            for rel, text in tree.items():
                (Path(scratch) / rel).parent.mkdir(parents=True, exist_ok=True)
                (Path(scratch) / rel).write_text(text)
            got = check(scratch)[0]
        if sorted(got) != sorted(expected):
            failures += 1
            print(f"check-layers self-test '{title}': expected {expected}, got {got}")
    if failures:
        sys.exit(1)
    print(f"check-layers self-test: {len(SELF_TESTS)} trees as expected")


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    findings, files, quoted = check(root)
    for finding in findings:
        print(finding)
    if findings:
        sys.exit(1)
    print(f"check-layers: {files} files, {quoted} project includes, all within their layers, no loops")


if __name__ == "__main__":
    main()
