#!/usr/bin/env python3
"""The include-direction check on a tree of three components made for it: `low`, `high` above it
(it links low) and `side` beside them. CMake writes the tree's declarations with the build's own
module, and the check must name exactly the two wrong includes, each by file, line and arrow,
and let by what it is told to.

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

FILES = {
    "CMakeLists.txt": f"""
        cmake_minimum_required(VERSION 3.25)
        project(IncludeFixture LANGUAGES CXX)
        list(APPEND CMAKE_MODULE_PATH {CMAKE_DIR})
        include(ZvmafIncludeCheck)
        add_subdirectory(low)
        add_subdirectory(high)
        add_subdirectory(side)
        zvmaf_write_include_graph(${{PROJECT_BINARY_DIR}}/graph.txt)
        """,
    "low/CMakeLists.txt": """
        add_library(low STATIC low.cpp)
        target_include_directories(low PUBLIC ${PROJECT_SOURCE_DIR})
        add_executable(low_tests tests/low_test.cpp)
        target_link_libraries(low_tests PRIVATE low high)
        """,
    "low/low.h": "#pragma once\n#include <cstdint>\n",
    "low/low.cpp": '#include "low/low.h"\n',
    "low/names.h": "#pragma once\n// A leaf of names, no source of its own.\n",
    "low/tests/low_helper.h": '#pragma once\n#include "low/low.h"\n',
    "low/tests/low_test.cpp": '#include "high/high.h"\n#include "low_helper.h"\n#include "low/low.h"\n',
    "high/CMakeLists.txt": """
        add_library(high STATIC high.cpp)
        target_link_libraries(high PUBLIC low)
        """,
    "high/high.h": '#pragma once\n#include "low/low.h"\n',
    "high/high.cpp": '#include "high/high.h"\n#include <vector>\n#include "side/side.h"\n#include "low/names.h"\n',
    "side/CMakeLists.txt": """
        add_library(side STATIC side.cpp)
        target_include_directories(side PUBLIC ${PROJECT_SOURCE_DIR})
        """,
    "side/side.h": "#pragma once\n",
    "side/side.cpp": '#include "side/side.h"\n',
}

UNDECLARED = "high/high.cpp:3: high -> side: not declared"
UPWARD = "low/tests/low_test.cpp:1: low_tests -> high: upward (high links low)"


class CheckIncludesOnAFixtureTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="include-check-")
        cls.source = os.path.join(cls.tmp.name, "src")
        build = os.path.join(cls.tmp.name, "build")
        for rel, text in FILES.items():
            path = os.path.join(cls.source, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(text).lstrip("\n"))
        configured = subprocess.run([CMAKE, "-S", cls.source, "-B", build, f"-DCMAKE_CXX_COMPILER={CXX}"],
                                    capture_output=True, text=True, timeout=60)
        if configured.returncode != 0:
            raise RuntimeError(configured.stdout + configured.stderr)
        cls.graph = os.path.join(build, "graph.txt")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check(self, *args):
        run = subprocess.run([sys.executable, CHECK, self.graph, *args], capture_output=True, text=True, timeout=60)
        lines = [l for l in run.stdout.splitlines()
                 if not l.startswith("every include") and not l.endswith("stale allowance(s)")]
        return run.returncode, lines

    def test_names_each_wrong_include_by_file_line_and_arrow(self):
        code, lines = self.check()
        self.assertEqual(code, 1)
        self.assertEqual(sorted(lines), sorted([UNDECLARED, UPWARD]))

    def test_allowances_let_by_and_turn_stale(self):
        cases = [
            # (arguments, exit code, lines)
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
                code, lines = self.check(*args)
                self.assertEqual(code, expected_code, lines)
                self.assertEqual(sorted(lines), sorted(expected_lines))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
