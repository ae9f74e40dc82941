#!/usr/bin/env python3
"""The include-direction check.

Reads what the build declares of each target (the file zvmaf_write_include_graph writes at
configure time) and every include of the tree's sources, headers and schemas, and reports, as
`file:line: includer -> owner: reason`:
  - an include of a file whose target the including target neither is nor links itself
    ("not declared"): a component says what it includes. A target may lean on what a library of
    its own component passes on (a component's tests on its library), but not on what another
    component passes on: that one's links are its own business and may change;
  - an include of a file of a component (a folder that declares targets) standing above the
    including one, one of whose targets links a target of the includer's component ("upward"),
    declared or not, so that a component's tests reach no further up than the component itself;
  - components whose libraries link each other round in a cycle.
The components given as test support (every test program links them) are exempt from the
second; their files are read as includers like any other.

A file is owned by the targets that list it (a source, a generated header, a header a
header-only library names), else by the targets that compile the source of the same name beside
it, else by the targets that compile a source in its folder (or the nearest folder above with
one), and a header directly in the include folder of a target without sources (a header-only
library) by that target too. A header without a source of its own follows the same arrows as any
other file of its owners. A file that only test programs own (a helper of a component's tests)
belongs to the libraries of its component. Includes that resolve to no file of the tree (system
and outside headers) are not looked at. A source, the header of a source and a file a target
lists are read for every target that compiles them; a header whose folder alone gives it owners
is read in each includer's place, so one of those owners that may include what it does is enough.

Besides a link, naming among the target's own include folders the folder the file is found
through declares an include when only the file's owners export that folder (a program that
loads a library at run time and includes its interface). The direction rule holds for it too.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
IMPORT_RE = re.compile(r'^\s*import\s+(?:public\s+|weak\s+)?"([^"]+)"\s*;')
SCAN_EXTENSIONS = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inl", ".proto"}
HEADER_EXTENSIONS = {".h", ".hh", ".hpp", ".inl"}
SOURCE_EXTENSIONS = {".c", ".cc", ".cpp", ".cxx"}
LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}
SKIP_DIRS = {".git", "node_modules", "__pycache__"}


class Graph:
    def __init__(self, path):
        self.source_root = self.binary_root = None
        self.type = {}
        self.folder = {}
        self.sources = defaultdict(set)
        self.includes = defaultdict(set)        # target -> folders (own and interface)
        self.interface_includes = defaultdict(set)
        self.links = defaultdict(set)           # what the target itself links
        self.public_links = defaultdict(set)    # what it passes on to those that link it
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                kind = parts[0]
                if kind == "root":
                    self.source_root, self.binary_root = map(os.path.normpath, parts[1:3])
                elif kind == "target":
                    self.type[parts[1]] = parts[2]
                    self.folder[parts[1]] = os.path.normpath(parts[3])
                elif kind == "source":
                    self.sources[parts[1]].add(os.path.normpath(parts[2]))
                elif kind == "include":
                    self.includes[parts[1]].add(os.path.normpath(parts[3]))
                    if parts[2] == "INTERFACE_INCLUDE_DIRECTORIES":
                        self.interface_includes[parts[1]].add(os.path.normpath(parts[3]))
                elif kind == "link" or kind == "uses":
                    self.links[parts[1]].add(parts[2])
                elif kind == "ilink":
                    self.public_links[parts[1]].add(parts[2])
        self.links = {t: {d for d in deps if d in self.type} for t, deps in self.links.items()}
        self.public_links = {t: {d for d in deps if d in self.type} for t, deps in self.public_links.items()}
        # A header-only library's headers include what it passes on.
        for target, deps in self.public_links.items():
            if self.type.get(target) == "INTERFACE_LIBRARY":
                self.links[target] = self.links.get(target, set()) | deps
        self.components = defaultdict(set)
        for target, folder in self.folder.items():
            self.components[folder].add(target)
        self._passed_on = {}
        self.closure = {t: self._closure(t) for t in self.type}
        self.home = {t: self._home(t) for t in self.type}
        self.declared = {t: self._declared(t) for t in self.type}
        self.compilers = defaultdict(set)       # file -> targets that list it
        for target, files in self.sources.items():
            for path in files:
                self.compilers[path].add(target)
        # A folder's own targets own it, not one elsewhere that compiles a file of it in (a
        # benchmark that takes a test helper's source), unless it has none of its own.
        self.folder_compilers = defaultdict(set)
        foreign = defaultdict(set)
        for path, targets in self.compilers.items():
            if os.path.splitext(path)[1] in SOURCE_EXTENSIONS:
                folder = os.path.dirname(path)
                for target in targets:
                    own = folder == self.folder[target] or folder.startswith(self.folder[target] + os.sep)
                    (self.folder_compilers if own else foreign)[folder].add(target)
        for folder, targets in foreign.items():
            if not self.folder_compilers.get(folder):
                self.folder_compilers[folder] = targets
        self.header_libraries = defaultdict(set)
        for target, folders in self.interface_includes.items():
            if not self.sources.get(target):
                for folder in folders:
                    self.header_libraries[folder].add(target)
        self.exporters = defaultdict(set)       # include folder -> targets that pass it on
        for target, folders in self.interface_includes.items():
            for folder in folders:
                self.exporters[folder].add(target)
        self.allowed_arrows = set()
        self.test_support = set()

    def is_library(self, target):
        return self.type[target] in LIBRARY_TYPES

    def _home_folder(self, folder):
        """The nearest folder at or above `folder` that declares a library, or None."""
        while True:
            if any(self.is_library(t) for t in self.components.get(folder, ())):
                return folder
            if folder == self.source_root or not folder.startswith(self.source_root):
                return None
            folder = os.path.dirname(folder)

    def _home(self, target):
        """The component a target belongs to: its folder's, or for a folder of programs only
        (a component's tests in a folder of their own) the nearest one above with a library."""
        return self._home_folder(self.folder[target]) or self.folder[target]

    def component_libraries(self, targets):
        """The libraries of the nearest component at or above the targets' folders that has any."""
        out = set()
        for target in targets:
            home = self._home_folder(self.folder[target])
            if home is not None:
                out |= {t for t in self.components[home] if self.is_library(t)}
        return out

    def _passed(self, target):
        if target not in self._passed_on:
            self._passed_on[target] = set()
            out = set()
            for dep in self.public_links.get(target, ()):
                out.add(dep)
                out |= self._passed(dep)
            self._passed_on[target] = out
        return self._passed_on[target]

    def _closure(self, target):
        """Everything the target's links bring, through any component's public links."""
        out = set()
        for dep in self.links.get(target, ()):
            out.add(dep)
            out |= self._passed(dep)
        return out

    def _declared(self, target):
        """What the target may include from: what it links itself, what a library of its own
        component that it links passes on, and what a linked library passes on of its own
        component (a library and its schemas)."""
        home = self.home[target]
        out, stack = set(), list(self.links.get(target, ()))
        while stack:
            dep = stack.pop()
            if dep in out:
                continue
            out.add(dep)
            for passed in self.public_links.get(dep, ()):
                if self.home[dep] == home or self.home[passed] == self.home[dep]:
                    stack.append(passed)
        return out

    def passed_through(self, target, owners):
        """A library of another component that the target links and that passes on one of
        `owners`: where an undeclared include gets its link from today."""
        for dep in sorted(self.declared[target]):
            if self.home[dep] != self.home[target] and self._passed(dep) & owners:
                return dep
        return None

    def owners(self, path):
        path = os.path.normpath(path)
        if path in self.compilers:
            return set(self.compilers[path])
        owners = set()
        stem, _ = os.path.splitext(path)
        for ext in SOURCE_EXTENSIONS:
            owners |= self.compilers.get(stem + ext, set())
        if path.endswith(".proto"):
            rel = self.schema_relative(path)
            if rel is not None:
                owners |= self.generated_owner(rel)
        if owners:
            return owners
        folder = os.path.dirname(path)
        while folder.startswith(self.source_root) and not owners:
            owners = set(self.folder_compilers.get(folder, ()))
            if folder == self.source_root:
                break
            folder = os.path.dirname(folder)
        return owners | self.header_libraries.get(os.path.dirname(path), set())

    def read_by_every_owner(self, path):
        """Whether each owner of the file compiles it: a source it lists, a header of such a
        source or one a target lists. A header its folder alone gives owners is read by whoever
        includes it, so one owner that may read its includes is enough."""
        path = os.path.normpath(path)
        if path in self.compilers:
            return True
        stem = os.path.splitext(path)[0]
        return any(stem + ext in self.compilers for ext in SOURCE_EXTENSIONS)

    def owners_as_includee(self, path):
        owners = self.owners(path)
        if owners and not any(self.is_library(t) for t in owners):
            owners = owners | self.component_libraries(owners)
        return owners

    # A schema below <root>/engine/zvmaf generates <binary>/engine/zvmaf/<same path>.pb.h.
    def schema_relative(self, path):
        base = os.path.join(self.source_root, "engine", "zvmaf")
        if not path.startswith(base + os.sep):
            return None
        return os.path.relpath(path, base)

    def generated_owner(self, schema_rel):
        header = os.path.join(self.binary_root, "engine", "zvmaf", os.path.splitext(schema_rel)[0] + ".pb.h")
        return set(self.compilers.get(header, ()))

    def component_of(self, target):
        return self.folder[target]

    def above(self, upper, lower):
        """A library of the folder `upper` links a library of the folder `lower` (arrows let by
        for now aside)."""
        lower_libraries = {t for t in self.components[lower] if self.is_library(t)}
        for target in self.components[upper]:
            if not self.is_library(target):
                continue
            reached = self.closure[target] & lower_libraries
            if any(not self.only_through_allowed(target, t) for t in reached):
                return True
        return False

    def only_through_allowed(self, start, goal):
        """Every path of links from `start` to `goal` takes an allowed arrow."""
        if not self.allowed_arrows:
            return False
        stack, seen = [(start, True)], set()
        while stack:
            target, direct = stack.pop()
            deps = self.links.get(target, ()) if direct else self.public_links.get(target, ())
            for dep in deps:
                if (target, dep) in self.allowed_arrows:
                    continue
                if dep == goal:
                    return False
                if (dep, False) not in seen:
                    seen.add((dep, False))
                    stack.append((dep, False))
        return True

    def cycles(self):
        """The sets of two or more components whose libraries link each other round, each with
        the links that close it (arrows let by for now aside)."""
        edges = defaultdict(set)                # component -> components its libraries link
        links = defaultdict(list)               # (component, component) -> (library, library)
        for target, deps in self.links.items():
            if not self.is_library(target):
                continue
            for dep in deps:
                if not self.is_library(dep) or (target, dep) in self.allowed_arrows:
                    continue
                a, b = self.component_of(target), self.component_of(dep)
                if a != b:
                    edges[a].add(b)
                    links[(a, b)].append((target, dep))
        out = []
        for group in strongly_connected(sorted(self.components), edges):
            if len(group) > 1:
                members = set(group)
                closing = sorted(pair for (a, b), pairs in links.items()
                                 if a in members and b in members for pair in pairs)
                out.append((sorted(group), closing))
        return sorted(out)


def strongly_connected(nodes, edges):
    """Tarjan's strongly connected sets of the graph, iteratively (a deep tree is no trouble)."""
    index, low, on_stack, stack, out, counter = {}, {}, set(), [], [], [0]
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                out.append(group)
    return out


def tree_files(graph):
    """Every file to read: the sources the targets list, and every header and schema of the tree."""
    files = set()
    for paths in graph.sources.values():
        for path in paths:
            if path.startswith(graph.source_root + os.sep) and not path.startswith(graph.binary_root + os.sep):
                if os.path.splitext(path)[1] in SCAN_EXTENSIONS and os.path.isfile(path):
                    files.add(path)
    for folder, dirs, names in os.walk(graph.source_root):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and
                   os.path.normpath(os.path.join(folder, d)) != graph.binary_root and
                   not os.path.isfile(os.path.join(folder, d, "CMakeCache.txt"))]
        for name in names:
            ext = os.path.splitext(name)[1]
            if ext in HEADER_EXTENSIONS or ext == ".proto":
                files.add(os.path.normpath(os.path.join(folder, name)))
    return sorted(files)


def resolve(graph, including_file, name, roots):
    """The files of the tree that `#include name` may mean, each with the folder it is found
    through: beside the includer (None), then below every include folder the targets name.
    Generated files count once some target lists them."""
    found = []
    candidates = [(os.path.join(os.path.dirname(including_file), name), None)]
    candidates += [(os.path.join(r, name), r) for r in roots]
    for candidate, root in candidates:
        candidate = os.path.normpath(candidate)
        inside = candidate.startswith(graph.source_root + os.sep) or candidate.startswith(graph.binary_root + os.sep)
        if inside and (os.path.isfile(candidate) or candidate in graph.compilers) and \
                all(candidate != c for c, _ in found):
            found.append((candidate, root))
    return found


def check(graph, allowed):
    roots = set()
    for folders in graph.includes.values():
        for folder in folders:
            if folder.startswith(graph.source_root) or folder.startswith(graph.binary_root):
                roots.add(folder)
    roots = sorted(roots)
    schema_root = os.path.join(graph.source_root, "engine", "zvmaf")
    problems = []
    used_arrows = set()
    for path in tree_files(graph):
        includers = graph.owners(path)
        if not includers:
            continue
        groups = [{t} for t in sorted(includers)] if graph.read_by_every_owner(path) else [includers]
        rel_path = os.path.relpath(path, graph.source_root)
        is_schema = path.endswith(".proto")
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            match = (IMPORT_RE if is_schema else INCLUDE_RE).match(line)
            if not match:
                continue
            name = match.group(1)
            if is_schema:
                target_file = os.path.join(schema_root, name)
                candidates = [(target_file, None)] if os.path.isfile(target_file) else []
            else:
                candidates = resolve(graph, path, name, roots)
            if not candidates:
                continue
            for group in groups:
                verdicts = []
                for candidate, root in candidates:
                    owners = graph.owners_as_includee(candidate)
                    if not owners:
                        verdicts.append(None)
                        continue
                    verdicts.append(judge(graph, group, owners, root, used_arrows))
                if any(v is None for v in verdicts):
                    continue
                problems.append((rel_path, number, verdicts[0]))
                break
    stale_arrows = sorted(graph.allowed_arrows - used_arrows)
    return report(problems, allowed, stale_arrows, graph.cycles(), graph)


def declared_by_folder(graph, includer, owners, root):
    if root is None or root not in graph.includes.get(includer, ()):
        return False
    return bool(graph.exporters.get(root)) and graph.exporters[root] <= owners


def judge(graph, includers, owners, root, used_arrows):
    """None when one of the includers may include a file of `owners`, else the reason."""
    reasons = []
    for includer in sorted(includers):
        if includer in owners:
            return None
        arrows = {(includer, o) for o in owners} & graph.allowed_arrows
        if arrows:
            used_arrows |= arrows
            return None
        declared = graph.declared[includer] & owners or declared_by_folder(graph, includer, owners, root)
        lower = graph.component_of(includer)
        upper_components = sorted({graph.component_of(o) for o in owners} - {lower})
        upward = [c for c in upper_components if c not in graph.test_support and graph.above(c, lower)]
        if declared and not upward:
            return None
        owner_text = ",".join(sorted(owners))
        if upward:
            reasons.append(f"{includer} -> {owner_text}: upward ({os.path.relpath(upward[0], graph.source_root)} "
                           f"links {os.path.relpath(lower, graph.source_root)}): include nothing of a "
                           f"component above, move the code or the include")
            continue
        libraries = sorted(o for o in owners if graph.is_library(o)) or sorted(owners)
        to_link = libraries[0] if len(libraries) == 1 else "one of " + ", ".join(libraries)
        through = graph.passed_through(includer, owners)
        how = f"it comes only through {through}'s public link; " if through else ""
        reasons.append(f"{includer} -> {owner_text}: not declared ({how}link {to_link} from {includer})")
    return reasons[0]


def report(problems, allowed, stale_arrows, cycles, graph):
    offending = 0
    seen_allowed = set()
    for rel_path, number, reason in problems:
        if rel_path in allowed:
            seen_allowed.add(rel_path)
            print(f"{rel_path}:{number}: {reason} (allowed for now)")
            continue
        offending += 1
        print(f"{rel_path}:{number}: {reason}")
    for components, closing in cycles:
        names = " ".join(os.path.relpath(c, graph.source_root) for c in components)
        pairs = ", ".join(f"{a} links {b}" for a, b in closing)
        print(f"cycle of components {names}: {pairs}: take out the link that points up")
    stale = sorted(set(allowed) - seen_allowed)
    for rel_path in stale:
        print(f"{rel_path}: allowed, but it includes nothing it may not: take it off the allow-list")
    for includer, owner in stale_arrows:
        print(f"{includer} -> {owner}: allowed, but no include takes that arrow: take it off the allow-list")
    stale += stale_arrows
    if offending or stale or cycles:
        print(f"{offending} include(s) against the declared directions, {len(cycles)} cycle(s), "
              f"{len(stale)} stale allowance(s)")
        return 1
    print("every include follows a declared arrow")
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("graph", help="the file zvmaf_write_include_graph wrote")
    parser.add_argument("--test-support", action="append", default=[],
                        help="a folder (below the source root) whose targets every test may use")
    parser.add_argument("--allow", action="append", default=[],
                        help="a file (below the source root) whose offending includes are reported but let by")
    parser.add_argument("--allow-arrow", action="append", default=[], metavar="INCLUDER=OWNER",
                        help="a target's include of another's files let by, and its link not counted as "
                             "putting the one above the other")
    args = parser.parse_args(argv)
    graph = Graph(args.graph)
    graph.test_support = {os.path.normpath(os.path.join(graph.source_root, s)) for s in args.test_support}
    graph.allowed_arrows = {tuple(a.split("=", 1)) for a in args.allow_arrow}
    return check(graph, set(args.allow))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
