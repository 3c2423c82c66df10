#!/usr/bin/env python3
"""Files that would change each other's meaning in one unity batch are never batched together."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "unity_batches.py")
CTAGS = os.environ.get("TARVEX_CTAGS", "ctags")

FILES = {
    # Same-named helpers of their own with other parameters: together, `pad(5)` in b.cpp would
    # call a.cpp's pad(int) instead of its own pad(long).
    "tests/tst_a.cpp": "namespace {\nint pad(int v) { return v + 1; }\n}\nint useA() { return pad(1); }\n",
    "tests/tst_b.cpp": "namespace {\nlong pad(long v) { return v + 2; }\n}\nlong useB() { return pad(5); }\n",
    # A static function named like one a header of another file declares.
    "tests/Helpers.h": "#pragma once\nnamespace helpers {\ninline int trim(int v) { return v; }\n}\n",
    "tests/tst_c.cpp": '#include "Helpers.h"\nint useC() { return helpers::trim(3); }\n',
    "tests/tst_d.cpp": "static int trim(double v) { return int(v); }\nint useD() { return trim(2.5); }\n",
    # A using-directive opening a name another file finds elsewhere.
    "tests/Other.h": "#pragma once\nnamespace other {\ninline int shape(long v) { return int(v); }\n}\n",
    "tests/Third.h": "#pragma once\nnamespace third {\ninline int shape(int v) { return v; }\n}\n",
    "tests/tst_e.cpp": '#include "Other.h"\nusing namespace other;\nint useE() { return shape(4); }\n',
    "tests/tst_f.cpp": '#include "Third.h"\nusing namespace third;\nint useF() { return shape(4); }\n',
    # Using-declarations of one name from two namespaces.
    "tests/tst_j.cpp": '#include "Other.h"\nusing other::shape;\nint useJ() { return shape(4L); }\n',
    "tests/tst_k.cpp": '#include "Third.h"\nusing third::shape;\nint useK() { return shape(4); }\n',
    # Three files: m opens a namespace whose name only n's header declares, which o calls.
    "tests/Shared.h": "#pragma once\nnamespace shared {\ninline int pick(long v) { return int(v); }\n}\n",
    "tests/Own.h": "#pragma once\nnamespace mine {\ninline int pick(int v) { return v; }\n}\n",
    "tests/tst_m.cpp": "namespace shared {}\nusing namespace shared;\nint useM() { return 1; }\n",
    "tests/tst_n.cpp": '#include "Shared.h"\nint useN() { return 2; }\n',
    "tests/tst_o.cpp": '#include "Own.h"\nusing namespace mine;\nint useO() { return pick(4); }\n',
    # A macro reaches every file after it.
    "tests/tst_g.cpp": "#define LIMIT 3\nint useG() { return LIMIT; }\n",
    # Files of their own names only, which may share a batch with anything above.
    "tests/tst_h.cpp": "namespace {\nint onlyH() { return 8; }\n}\nint useH() { return onlyH(); }\n",
    "tests/tst_i.cpp": "namespace {\nstruct OnlyI { int v = 9; };\n}\nint useI() { return OnlyI{}.v; }\n",
}


def batches(root, files, *extra):
    out = subprocess.run([sys.executable, SCRIPT, "--ctags", CTAGS, "--root", root, *extra,
                          *[os.path.join(root, f) for f in files]],
                         check=True, capture_output=True, text=True).stdout
    return [[os.path.relpath(p, root) for p in line.split("|")] for line in out.splitlines()]


def together(found, a, b):
    return any(a in batch and b in batch for batch in found)


class UnityBatches(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for name, text in FILES.items():
            path = os.path.join(self.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text)
        self.sources = sorted(f for f in FILES if f.endswith(".cpp"))

    def tearDown(self):
        self.dir.cleanup()

    def test_files_that_would_change_each_others_meaning_are_kept_apart(self):
        found = batches(self.root, self.sources)
        for a, b, why in [("tests/tst_a.cpp", "tests/tst_b.cpp", "same-named helpers"),
                          ("tests/tst_c.cpp", "tests/tst_d.cpp", "a header's name"),
                          ("tests/tst_e.cpp", "tests/tst_f.cpp", "a using-directive"),
                          ("tests/tst_j.cpp", "tests/tst_k.cpp", "a using-declaration")]:
            with self.subTest(why):
                self.assertFalse(together(found, a, b), found)
        self.assertFalse(any("tests/tst_g.cpp" in batch for batch in found), found)

    def test_a_name_only_a_third_file_declares_keeps_the_three_apart(self):
        trio = ["tests/tst_m.cpp", "tests/tst_n.cpp", "tests/tst_o.cpp"]
        found = batches(self.root, trio)
        self.assertTrue(together(found, "tests/tst_m.cpp", "tests/tst_n.cpp"), found)
        self.assertFalse(any(set(trio) <= set(batch) for batch in found), found)

    def test_files_of_their_own_names_share_batches(self):
        found = batches(self.root, self.sources)
        self.assertTrue(together(found, "tests/tst_h.cpp", "tests/tst_i.cpp"), found)
        batched = {f for batch in found for f in batch}
        self.assertEqual(batched, set(self.sources) - {"tests/tst_g.cpp"})

    def test_batches_keep_to_their_size(self):
        found = batches(self.root, ["tests/tst_h.cpp", "tests/tst_i.cpp", "tests/tst_a.cpp"],
                        "--max-files", "2")
        self.assertTrue(all(len(batch) <= 2 for batch in found), found)
        self.assertEqual(sum(len(batch) for batch in found), 2)

    def test_without_ctags_nothing_is_batched(self):
        run = subprocess.run([sys.executable, SCRIPT, "--ctags", os.path.join(self.root, "none"),
                              "--root", self.root,
                              *[os.path.join(self.root, f) for f in self.sources]],
                             capture_output=True, text=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(run.stdout, "")


if __name__ == "__main__":
    unittest.main()
