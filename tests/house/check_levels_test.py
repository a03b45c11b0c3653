#!/usr/bin/env python3
"""scripts/check-levels on small trees: a clean one passes, each kind of fault fails by name."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "check-levels")

TABLE = """# Levels

| folder | level | library | may use |
|---|---|---|---|
| low | 0 | lib_low | |
| mid | 1 | lib_mid | low |
| side | 1 | lib_side | low |
| top | 2 | lib_top | mid |
"""

CMAKE = {
    "low": "add_library(lib_low STATIC Low.cpp)\n",
    "mid": "add_library(lib_mid STATIC Mid.cpp)\ntarget_link_libraries(lib_mid PUBLIC lib_low)\n",
    "side": "add_library(lib_side STATIC Side.cpp)\ntarget_link_libraries(lib_side PUBLIC lib_low)\n",
    "top": "# The top.\nadd_library(lib_top STATIC\n  Top.cpp\n)\n"
           "target_link_libraries(lib_top PRIVATE lib_mid)\n",
}

SOURCES = {
    "low/Low.h": "#pragma once\n#include <string>\n",
    "low/Low.cpp": '#include "low/Low.h"\n',
    "mid/Mid.h": '#pragma once\n#include "low/Low.h"\n',
    "mid/Mid.cpp": '#include "mid/Mid.h"\n',
    "side/Side.cpp": '#include "low/Low.h"\n',
    # Reaches low through mid, which may use it and links it.
    "top/Top.cpp": '#include "mid/Mid.h"\n#include "low/Low.h"\n',
}


def run(edits=None, table=TABLE, cmake=None):
    with tempfile.TemporaryDirectory() as src:
        files = dict(SOURCES)
        files.update(edits or {})
        files["README.md"] = table
        for folder, text in (cmake or CMAKE).items():
            files[folder + "/CMakeLists.txt"] = text
        for rel, text in files.items():
            if text is None:
                continue
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, "--src", src], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout


class CheckLevelsTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run()
        self.assertEqual((code, out), (0, ""))

    def test_each_fault_fails_and_names_the_line(self):
        cases = [
            ("upward include", {"low/Low.cpp": '#include "low/Low.h"\n#include "mid/Mid.h"\n'},
             None, None, "low/Low.cpp:2: includes mid/Mid.h, up a level"),
            ("include across a level", {"mid/Mid.cpp": '#include "side/Side.h"\n',
                                        "side/Side.h": "#pragma once\n"},
             None, None, "mid/Mid.cpp:1: includes side/Side.h, across to a neighbour"),
            ("relative include upward", {"low/Low.cpp": '#include "../mid/Mid.h"\n'},
             None, None, "low/Low.cpp:1: includes mid/Mid.h, up a level"),
            ("include of a lower folder not named", {"top/Top.cpp": '#include "side/Side.h"\n',
                                                     "side/Side.h": "#pragma once\n"},
             None, None, "top/Top.cpp:1: includes side/Side.h, to a folder it may not use"),
            ("included but not linked", None, None,
             dict(CMAKE, mid="add_library(lib_mid STATIC Mid.cpp)\n"),
             "mid/Mid.h:2: includes low/Low.h but lib_mid does not link lib_low"),
            ("table names a folder on the same level", None,
             TABLE.replace("| side | 1 | lib_side | low |", "| side | 1 | lib_side | mid |"),
             None, "side (level 1) may use mid, which is not on a lower level"),
            ("table names an unknown folder", None,
             TABLE.replace("| top | 2 | lib_top | mid |", "| top | 2 | lib_top | mdi |"),
             None, "top may use mdi, which is not in the table"),
            ("file outside the table", {"extra/Extra.h": "#pragma once\n"}, None, None,
             "extra/Extra.h: lies in no folder of the table"),
            ("source compiled by another folder", None, None,
             dict(CMAKE, mid="add_library(lib_mid STATIC Mid.cpp ../side/Side.cpp)\n"
                             "target_link_libraries(lib_mid PUBLIC lib_low)\n",
                  side="# nothing of its own\n"),
             "side/Side.cpp: compiled by lib_mid of mid"),
            ("source nobody compiles", {"low/Spare.cpp": ""}, None, None,
             "low/Spare.cpp: no CMake file"),
        ]
        for name, edits, table, cmake, expected in cases:
            with self.subTest(name):
                code, out = run(edits, table or TABLE, cmake)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
