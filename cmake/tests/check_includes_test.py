#!/usr/bin/env python3
"""The include-direction check on a small tree made for it: `low`, `high` above it (it links low
publicly), `top` above high, `side` beside them, the schemas `sa` and `sb` (sb imports sa), and
`support`, given as test support. CMake writes the tree's declarations with the build's own
modules. The tree as made follows every arrow; each case plants one wrong include, import or
link, and the check must name exactly it, by file, line and arrow.

Usage: check_includes_test.py <cmake> <c++ compiler>
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CMAKE_DIR = os.path.dirname(HERE)
CHECK = os.path.join(CMAKE_DIR, "check_includes.py")
CMAKE, CXX = sys.argv[1], sys.argv[2]

TREE = {
    "CMakeLists.txt": f"""
        cmake_minimum_required(VERSION 3.25)
        project(IncludeFixture LANGUAGES CXX)
        list(APPEND CMAKE_MODULE_PATH {CMAKE_DIR})
        find_package(Protobuf REQUIRED)
        include(ZvmafHelpers)
        include(ZvmafIncludeCheck)
        add_subdirectory(engine/zvmaf/sa)
        add_subdirectory(engine/zvmaf/sb)
        add_subdirectory(low)
        add_subdirectory(high)
        add_subdirectory(top)
        add_subdirectory(side)
        add_subdirectory(support)
        zvmaf_write_include_graph(${{PROJECT_BINARY_DIR}}/graph.txt)
        """,
    "engine/zvmaf/sa/CMakeLists.txt": "zvmaf_protos(sa_proto sa.proto)\n",
    "engine/zvmaf/sa/sa.proto": 'syntax = "proto2";\npackage sa;\nmessage A { optional int32 x = 1; }\n',
    "engine/zvmaf/sb/CMakeLists.txt": "zvmaf_protos(sb_proto sb.proto)\ntarget_link_libraries(sb_proto PUBLIC sa_proto)\n",
    "engine/zvmaf/sb/sb.proto": 'syntax = "proto2";\npackage sb;\nimport "sa/sa.proto";\n'
                                'message B { optional sa.A a = 1; }\n',
    "low/CMakeLists.txt": """
        add_library(low STATIC low.cpp)
        target_include_directories(low PUBLIC ${PROJECT_SOURCE_DIR})
        add_executable(low_tests tests/low_test.cpp)
        target_link_libraries(low_tests PRIVATE low)
        """,
    "low/low.h": "#pragma once\n#include <cstdint>\n",
    "low/low.cpp": '#include "low/low.h"\n',
    "low/names.h": "#pragma once\n// A leaf of names, no source of its own.\n",
    "low/tests/low_helper.h": '#pragma once\n#include "low/low.h"\n',
    "low/tests/low_test.cpp": '#include "low_helper.h"\n#include "low/low.h"\n',
    # high's tests lean on what high passes on of low: their own component's link.
    "high/CMakeLists.txt": """
        add_library(high STATIC high.cpp)
        target_link_libraries(high PUBLIC low sa_proto)
        add_executable(high_tests tests/high_test.cpp)
        target_link_libraries(high_tests PRIVATE high)
        """,
    "high/high.h": '#pragma once\n#include "low/low.h"\n',
    "high/high.cpp": '#include "high/high.h"\n#include <vector>\n#include "low/names.h"\n#include "sa/sa.pb.h"\n',
    "high/tests/high_test.cpp": '#include "high/high.h"\n#include "low/low.h"\n',
    "top/CMakeLists.txt": "add_library(top STATIC top.cpp)\ntarget_link_libraries(top PRIVATE high)\n",
    "top/top.cpp": '#include "high/high.h"\n',
    "side/CMakeLists.txt": """
        add_library(side STATIC side.cpp)
        target_include_directories(side PUBLIC ${PROJECT_SOURCE_DIR})
        """,
    "side/side.h": "#pragma once\n",
    "side/side.cpp": '#include "side/side.h"\n',
    "support/CMakeLists.txt": """
        add_library(support STATIC support.cpp)
        target_include_directories(support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(support PUBLIC low)
        """,
    "support/support.cpp": '#include "helper.h"\n',
    "support/helper.h": '#pragma once\n#include "low/low.h"\n',
}

# (what the case plants, the files it changes, the lines the check must print)
CASES = [
    ("an include of a component the target does not link",
     {"high/high.cpp": '#include "high/high.h"\n#include "side/side.h"\n'},
     ["high/high.cpp:2: high -> side: not declared (link side from high)"]),
    ("an include that only another component's public link brings",
     {"top/top.cpp": '#include "high/high.h"\n#include "low/low.h"\n'},
     ["top/top.cpp:2: top -> low: not declared (it comes only through high's public link; link low from top)"]),
    ("a header without a source, included sideways",
     {"side/side.cpp": '#include "side/side.h"\n#include "low/names.h"\n'},
     ["side/side.cpp:2: side -> low: not declared (link low from side)"]),
    ("a component's tests reaching up, declared or not",
     {"low/CMakeLists.txt": TREE["low/CMakeLists.txt"].replace("PRIVATE low)", "PRIVATE low high)"),
      "low/tests/low_test.cpp": '#include "high/high.h"\n#include "low_helper.h"\n'},
     ["low/tests/low_test.cpp:1: low_tests -> high: upward (high links low): include nothing of a component "
      "above, move the code or the include"]),
    ("a schema import without the link",
     {"engine/zvmaf/sb/CMakeLists.txt": "zvmaf_protos(sb_proto sb.proto)\n"},
     ["engine/zvmaf/sb/sb.proto:3: sb_proto -> sa_proto: not declared (link sa_proto from sb_proto)"]),
    ("a generated header without the link",
     {"high/CMakeLists.txt": TREE["high/CMakeLists.txt"].replace("PUBLIC low sa_proto)", "PUBLIC low)")},
     ["high/high.cpp:4: high -> sa_proto: not declared (link sa_proto from high)"]),
    ("a test support header including what the support does not link",
     {"support/helper.h": '#pragma once\n#include "low/low.h"\n#include "high/high.h"\n'},
     ["support/helper.h:3: support -> high: not declared (link high from support)"]),
    ("links that go round",
     {"side/CMakeLists.txt": TREE["side/CMakeLists.txt"] + "target_link_libraries(side PRIVATE top)\n",
      "top/CMakeLists.txt": TREE["top/CMakeLists.txt"] + "target_link_libraries(top PRIVATE side)\n"},
     ["cycle of components side top: side links top, top links side: take out the link that points up"]),
]

UNDECLARED = CASES[0][2][0]
UPWARD = CASES[3][2][0]


def make_tree(root, changes):
    source = os.path.join(root, "src")
    build = os.path.join(root, "build")
    for rel, text in {**TREE, **changes}.items():
        path = os.path.join(source, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text).lstrip("\n"))
    configured = subprocess.run([CMAKE, "-S", source, "-B", build, f"-DCMAKE_CXX_COMPILER={CXX}"],
                                capture_output=True, text=True, timeout=60)
    if configured.returncode != 0:
        raise RuntimeError(configured.stdout + configured.stderr)
    return os.path.join(build, "graph.txt")


def run_check(graph, *args):
    run = subprocess.run([sys.executable, CHECK, graph, "--test-support", "support", *args],
                         capture_output=True, text=True, timeout=60)
    lines = [l for l in run.stdout.splitlines()
             if not l.startswith("every include") and not l.endswith("stale allowance(s)")]
    return run.returncode, lines


class CheckIncludesOnAFixtureTree(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="include-check-")

    def tearDown(self):
        self.tmp.cleanup()

    def test_the_tree_as_made_follows_every_arrow(self):
        self.assertEqual(run_check(make_tree(self.tmp.name, {})), (0, []))

    def test_names_each_planted_fault_by_file_line_and_arrow(self):
        for index, (what, changes, expected) in enumerate(CASES):
            with self.subTest(what):
                graph = make_tree(os.path.join(self.tmp.name, str(index)), changes)
                code, lines = run_check(graph)
                self.assertEqual(code, 1, lines)
                self.assertEqual(sorted(lines), sorted(expected))

    def test_allowances_let_by_and_turn_stale(self):
        graph = make_tree(self.tmp.name, {**CASES[0][1], **CASES[3][1]})
        cases = [
            # (arguments, exit code, lines)
            ([], 1, [UNDECLARED, UPWARD]),
            (["--allow", "low/tests/low_test.cpp"], 1, [UNDECLARED, UPWARD + " (allowed for now)"]),
            (["--allow", "low/tests/low_test.cpp", "--allow-arrow", "high=side"], 0,
             [UPWARD + " (allowed for now)"]),
            (["--allow-arrow", "low_tests=high", "--allow-arrow", "high=side"], 0, []),
            (["--allow", "low/tests/low_test.cpp", "--allow-arrow", "high=side", "--allow", "side/side.cpp"], 1,
             [UPWARD + " (allowed for now)",
              "side/side.cpp: allowed, but it includes nothing it may not: take it off the allow-list"]),
            (["--allow", "low/tests/low_test.cpp", "--allow-arrow", "high=side", "--allow-arrow", "side=low_tests"], 1,
             [UPWARD + " (allowed for now)",
              "side -> low_tests: allowed, but no include takes that arrow: take it off the allow-list"]),
        ]
        for args, expected_code, expected_lines in cases:
            with self.subTest(args=args):
                code, lines = run_check(graph, *args)
                self.assertEqual(code, expected_code, lines)
                self.assertEqual(sorted(lines), sorted(expected_lines))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
