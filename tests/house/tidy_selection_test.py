#!/usr/bin/env python3
"""Which files scripts/tidy checks by default, on small repositories: a branch checks what it
changed against main, main itself (a fresh clone in CI) what its last commits changed, and a
history too short to look back on everything. A stand-in records the files instead of linting."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TIDY = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "tidy")

FAKE_TIDY = """#!/bin/sh
# Records the file it was given (the last argument) and finds nothing.
for last; do :; done
echo "$last" >> "$TIDY_RECORD"
"""


def git(repo, *args):
    subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True, text=True)


class TidySelection(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.repo = os.path.join(self.dir, "repo")
        os.makedirs(os.path.join(self.repo, "scripts"))
        os.makedirs(os.path.join(self.repo, "src"))
        shutil.copy(TIDY, os.path.join(self.repo, "scripts", "tidy"))
        self.fake = os.path.join(self.dir, "fake-tidy")
        with open(self.fake, "w") as f:
            f.write(FAKE_TIDY)
        os.chmod(self.fake, 0o755)
        self.record = os.path.join(self.dir, "record")
        git(self.repo, "init", "-q", "-b", "main")
        git(self.repo, "config", "user.email", "t@example.invalid")
        git(self.repo, "config", "user.name", "t")
        build = os.path.join(self.dir, "build")
        os.makedirs(build)
        names = ["a", "b", "c", "d"]
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump([{"directory": self.repo, "file": f"src/{n}.cpp",
                        "command": f"c++ -c src/{n}.cpp"} for n in names], f)
        self.build = build
        # One commit per file on main: a, b, c, then d.
        for n in names:
            self.commit(n, f"int {n}() {{ return 1; }}\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def commit(self, name, text):
        with open(os.path.join(self.repo, "src", f"{name}.cpp"), "w") as f:
            f.write(text)
        git(self.repo, "add", "-A")
        git(self.repo, "commit", "-q", "-m", f"change {name}")

    def checked(self, **env):
        if os.path.exists(self.record):
            os.remove(self.record)
        run_env = dict(os.environ, CLANG_TIDY=self.fake, TIDY_RECORD=self.record, TIDY_JOBS="1")
        run_env.pop("VELUNA_TIDY_RECENT", None)
        run_env.update(env)
        result = subprocess.run([os.path.join(self.repo, "scripts", "tidy"), "-p", self.build],
                                cwd=self.repo, env=run_env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        if not os.path.exists(self.record):
            return set()
        with open(self.record) as f:
            return {os.path.basename(line.strip()) for line in f if line.strip()}

    def test_cases(self):
        cases = [
            # (what, how many commits back on main, expected files)
            ("main looks back three commits by default", {}, {"b.cpp", "c.cpp", "d.cpp"}),
            ("main looks back one commit", {"VELUNA_TIDY_RECENT": "1"}, {"d.cpp"}),
            ("history shorter than asked for", {"VELUNA_TIDY_RECENT": "9"},
             {"a.cpp", "b.cpp", "c.cpp", "d.cpp"}),
            ("a depth that is no number", {"VELUNA_TIDY_RECENT": "x;y"},
             {"a.cpp", "b.cpp", "c.cpp", "d.cpp"}),
        ]
        for what, env, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.checked(**env), expected)

    def test_branch_checks_only_what_it_changed(self):
        git(self.repo, "checkout", "-q", "-b", "topic")
        self.commit("a", "int a() { return 2; }\n")
        self.assertEqual(self.checked(), {"a.cpp"})
        # Uncommitted edits count as changes too.
        with open(os.path.join(self.repo, "src", "c.cpp"), "w") as f:
            f.write("int c() { return 3; }\n")
        self.assertEqual(self.checked(), {"a.cpp", "c.cpp"})


if __name__ == "__main__":
    unittest.main()
