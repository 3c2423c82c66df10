#!/usr/bin/env python3
"""Files that would change each other's meaning in one unity batch are never batched together."""
import os
import shutil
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
    # Public functions of one name with other parameters: together, `margin(5)` in q would call
    # p's margin(int) (105) instead of its own margin(long) (7).
    "tests/tst_p.cpp": "int margin(int v) { return v + 100; }\nlong useP() { return margin(1); }\n",
    "tests/tst_q.cpp": "long margin(long v) { return v + 2; }\nlong useQ() { return margin(5); }\n",
    # A using-directive of the standard library's namespace: after it, s's own gcd(4, 6) would
    # call std::gcd (2) instead of its own gcd(long, long) (10). The project's specialisation in
    # std does not make std's other names known.
    "tests/Pair.h": "#pragma once\n#include <utility>\nstruct Pair { int a, b; };\nnamespace std {\ntemplate <> struct tuple_size<Pair> : integral_constant<size_t, 2> {};\n}\n",
    "tests/tst_r.cpp": '#include <numeric>\n#include "Pair.h"\nusing namespace std;\nlong useR() { return 1; }\n',
    "tests/tst_s.cpp": "namespace {\nlong gcd(long a, long b) { return a + b; }\n}\nlong useS() { return gcd(4, 6); }\n",
    # Each defines the function of one name its own header declares: the header brings it
    # to the batch already.
    "tests/Card.h": "#pragma once\nnamespace shop {\nstruct Card { int v = 1; };\nint show(const shop::Card &card);\n}\n",
    "tests/Sale.h": "#pragma once\nnamespace shop {\nstruct Sale { int v = 2; };\nint show(const shop::Sale &);\n}\n",
    "tests/tst_v.cpp": '#include "Card.h"\nnamespace shop {\nint show(const Card &c) { return c.v; }\n}\nint useV() { return shop::show(shop::Card{}); }\n',
    "tests/tst_x.cpp": '#include "Sale.h"\nnamespace shop {\nint show(const Sale &sale) { return sale.v; }\n}\nint useX() { return shop::show(shop::Sale{}); }\n',
    # Only literal operators: opening them changes no name another file writes.
    "tests/tst_w.cpp": "#include <chrono>\nusing namespace std::chrono_literals;\nlong useW() { return (2s).count(); }\n",
    # A using-declaration at global scope of a name a header's inline code calls: after t, the
    # header's grow(3) would call scale::grow(int) instead of its own grow(long).
    "tests/Scale.h": "#pragma once\nnamespace scale {\ninline int grow(int v) { return v * 10; }\n}\n",
    "tests/Caller.h": "#pragma once\ninline long grow(long v) { return v + 1; }\ninline long run() { return grow(3); }\n",
    "tests/tst_t.cpp": '#include "Scale.h"\nusing scale::grow;\nlong useT() { return grow(2); }\n',
    "tests/tst_u.cpp": '#include "Caller.h"\nlong useU() { return run(); }\n',
    # A macro reaches every file after it.
    "tests/tst_g.cpp": "#define LIMIT 3\nint useG() { return LIMIT; }\n",
    # Files of their own names only, which may share a batch with anything above.
    "tests/tst_h.cpp": "namespace {\nint onlyH() { return 8; }\n}\nint useH() { return onlyH(); }\n",
    "tests/tst_i.cpp": "namespace {\nstruct OnlyI { int v = 9; };\n}\nint useI() { return OnlyI{}.v; }\n",
}


# Batches as large as the fixture, so that only the rules keep files apart.
UNCAPPED = ["--max-files", "100"]


# Files whose meaning a careless batch changes, and what each one's use function returns alone.
CHANGED = ["tests/tst_p.cpp", "tests/tst_q.cpp", "tests/tst_r.cpp", "tests/tst_s.cpp",
           "tests/tst_t.cpp", "tests/tst_u.cpp"]
ALONE = "101 7 1 10 20 4"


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
        found = batches(self.root, self.sources, *UNCAPPED)
        for a, b, why in [("tests/tst_a.cpp", "tests/tst_b.cpp", "same-named helpers"),
                          ("tests/tst_c.cpp", "tests/tst_d.cpp", "a header's name"),
                          ("tests/tst_e.cpp", "tests/tst_f.cpp", "a using-directive"),
                          ("tests/tst_j.cpp", "tests/tst_k.cpp", "a using-declaration"),
                          ("tests/tst_p.cpp", "tests/tst_q.cpp", "public overloads"),
                          ("tests/tst_r.cpp", "tests/tst_s.cpp", "a using-directive of std"),
                          ("tests/tst_t.cpp", "tests/tst_u.cpp", "a header's call")]:
            with self.subTest(why):
                self.assertFalse(together(found, a, b), found)
        self.assertFalse(any("tests/tst_g.cpp" in batch for batch in found), found)

    def outputs(self, *programs):
        """What each program prints: a program is a list of units, a unit the files compiled as
        one. The programs are compiled side by side."""
        compiler = os.environ.get("CXX") or shutil.which("c++")
        if not compiler:
            self.skipTest("no C++ compiler")
        uses = ["use" + f[-5].upper() for f in CHANGED]
        main = "#include <cstdio>\n%s\nint main() { std::printf(\"%s\\n\", %s); }\n" % (
            "".join("long %s();" % use for use in uses), " ".join(["%ld"] * len(uses)),
            ", ".join("%s()" % use for use in uses))
        builds = []
        for p, units in enumerate(programs):
            sources = [os.path.join(self.root, "main_%d.cxx" % p)]
            with open(sources[0], "w") as out:
                out.write(main)
            for n, unit in enumerate(units):
                sources.append(os.path.join(self.root, "unit_%d_%d.cxx" % (p, n)))
                with open(sources[-1], "w") as out:
                    out.writelines('#include "%s"\n' % os.path.join(self.root, f) for f in unit)
            program = os.path.join(self.root, "program_%d" % p)
            builds.append((program, subprocess.Popen(
                [compiler, "-std=c++20", "-w", "-o", program, *sources])))
        for _, build in builds:
            self.assertEqual(build.wait(), 0)
        return [subprocess.run([program], check=True, capture_output=True,
                               text=True).stdout.strip() for program, _ in builds]

    def test_the_batches_print_what_the_files_print_alone(self):
        found = batches(self.root, CHANGED, *UNCAPPED)
        batched = {f for batch in found for f in batch}
        alone, all_in_one, as_batched = self.outputs(
            [[f] for f in CHANGED], [CHANGED],
            found + [[f] for f in CHANGED if f not in batched])
        self.assertEqual(alone, ALONE)
        # All in one, the calls mean something else.
        self.assertEqual(all_in_one, "101 105 1 2 20 30")
        self.assertEqual(as_batched, ALONE, found)

    def test_a_name_only_a_third_file_declares_keeps_the_three_apart(self):
        trio = ["tests/tst_m.cpp", "tests/tst_n.cpp", "tests/tst_o.cpp"]
        found = batches(self.root, trio)
        self.assertTrue(together(found, "tests/tst_m.cpp", "tests/tst_n.cpp"), found)
        self.assertFalse(any(set(trio) <= set(batch) for batch in found), found)

    def test_files_of_their_own_names_share_batches(self):
        found = batches(self.root, self.sources, *UNCAPPED)
        self.assertTrue(together(found, "tests/tst_h.cpp", "tests/tst_i.cpp"), found)
        batched = {f for batch in found for f in batch}
        # r's `using namespace std` could meet any name the others use.
        self.assertEqual(batched, set(self.sources) - {"tests/tst_g.cpp", "tests/tst_r.cpp"})

    def test_files_that_cannot_change_each_other_share_a_batch(self):
        for a, b, why in [("tests/tst_r.cpp", "tests/tst_n.cpp", "std and a file using no name"),
                          ("tests/tst_w.cpp", "tests/tst_s.cpp", "literal operators only"),
                          ("tests/tst_v.cpp", "tests/tst_x.cpp", "functions their headers declare")]:
            with self.subTest(why):
                found = batches(self.root, [a, b])
                self.assertTrue(together(found, a, b), found)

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
