#!/usr/bin/env python3
"""scripts/check_reach.py on small trees made here: a function nothing calls and one only a test
calls each fail with its name, where it is defined and what to do; a listed one passes; a listed
name that src/ calls now, or that is gone, is stale; comments and strings are no call, a function
pointer is, and so is a call after `&&`, `*` or `&` used as operators; --print-new prints the missing names in the list's format and --update writes them in.
The project's own tree is checked by the test tools.reach_src_tree."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_folder import SOURCE, private_root  # noqa: E402

CHECK = os.path.join(SOURCE, "scripts", "check_reach.py")
BASE = {
    "src/dev/dev.h": "#pragma once\n"
                     "#include <stdint.h>\n"
                     "void dev_used(int a);\n"
                     "int dev_test_only(void);\n"
                     "static inline int dev_inline(void) { return 1; }\n"
                     "void dev_dead(const char* why);\n"
                     "void dev_callback(void);\n"
                     "int dev_ready(int a);\n"
                     "int dev_twice(int a);\n"
                     "const char* dev_name(int a);\n"
                     "static inline int dev_both(int a) { return a && dev_ready(a); }\n"
                     "static inline int dev_mix(int a) { return (a + 1) * dev_twice(a) & dev_ready(a); }\n"
                     "struct Dev { void tick(); int run(int n) const; };\n",
    "src/dev/dev.cpp": '#include "dev/dev.h"\n'
                       "void dev_used(int a) { (void)a; }\n"
                       "int dev_test_only(void) { return 2; }\n"
                       "void dev_dead(const char* why) {\n"
                       "    // dev_used(1) in a comment is no call, nor is \"dev_test_only()\"\n"
                       "    (void)why;\n"
                       "}\n"
                       "void dev_callback(void) {}\n"
                       "int dev_ready(int a) { return a > 0; }\n"
                       "int dev_twice(int a) { return a * 2; }\n"
                       "const char* dev_name(int a) { return a ? \"a\" : \"b\"; }\n"
                       "void Dev::tick() {}\n"
                       "int Dev::run(int n) const { return n; }\n",
    "src/ui/ui.cpp": '#include "dev/dev.h"\n'
                     "static void (*hook)(void) = dev_callback;\n"
                     "int ui(Dev& d) { dev_used(dev_inline()); d.tick(); return d.run(2); }\n"
                     "int ui2(int a) { return dev_both(a) + dev_mix(a); }\n"
                     "const char* ui3(int a) { return dev_name(a); }\n",
    "tests/dev/dev_test.cpp": '#include "dev/dev.h"\nint t() { return dev_test_only(); }\n',
}
LIST = "scripts/unreached_functions.txt"


class CheckReach(unittest.TestCase):
    def tree(self, listed=None, extra=None):
        root = private_root("cvx-reach-")
        for path, text in dict(BASE, **(extra or {})).items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        if listed is not None:
            os.makedirs(os.path.join(root, "scripts"), exist_ok=True)
            with open(os.path.join(root, LIST), "w") as f:
                f.write(listed)
        return root

    def check(self, root, *args):
        r = subprocess.run([sys.executable, CHECK, "--root", root] + list(args), capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr

    def test_each_unreached_name_is_said_with_its_place_and_what_to_do(self):
        rc, out = self.check(self.tree())
        self.assertEqual(rc, 1, out)
        self.assertIn("dev_dead: nothing calls, defined at src/dev/dev.cpp:4: src/ never names it, and no "
                      "test either. Call it on the program's road, remove it, or list it in " + LIST, out)
        self.assertIn("dev_test_only: only tests call, defined at src/dev/dev.cpp:3: src/ never names it, "
                      "only tests, benches or tools do", out)
        # Called, taken as a pointer, inline in its header and called, methods called: all reached.
        # So are calls after an operator that could be read as a pointer or reference type.
        for reached in ("dev_used", "dev_callback", "dev_inline", "tick", "run", "dev_ready", "dev_twice",
                        "dev_name", "dev_both", "dev_mix"):
            self.assertNotIn(reached + ":", out)
        self.assertIn("2 unreached functions (1 nothing calls, 1 only tests call)", out)

    def test_listed_names_pass_and_stale_ones_fail(self):
        listed = "## a reason the two share\ndev_dead\ndev_test_only   # its own reason\n"
        rc, out = self.check(self.tree(listed))
        self.assertEqual(rc, 0, out)
        self.assertIn("every unreached function of src/ is listed with its reason", out)
        cases = (
            ("a listed name src/ calls now", listed + "dev_used\n",
             LIST + ":4: dev_used is listed but src/ calls it now: take it out of the list"),
            ("a listed name that is gone", listed + "dev_gone\n",
             LIST + ":4: dev_gone is listed but it is gone: take it out of the list"),
            ("a name listed twice", listed + "dev_dead\n", LIST + ":4: dev_dead is listed twice (also line 2)"),
        )
        for what, text, fault in cases:
            with self.subTest(what):
                rc, out = self.check(self.tree(text))
                self.assertEqual(rc, 1, out)
                self.assertIn(fault, out)

    def test_a_name_without_a_reason_is_refused(self):
        rc, out = self.check(self.tree("dev_dead\n"))
        self.assertNotEqual(rc, 0, out)
        self.assertIn(LIST + ":1: want 'name  # reason' under a '## reason' section", out)

    def test_print_new_and_update_keep_the_list_honest(self):
        root = self.tree("## an old reason\ndev_gone\ndev_dead\n\n## later\ndev_later  # kept\n")
        rc, out = self.check(root, "--print-new")
        self.assertEqual(rc, 0, out)
        self.assertRegex(out, r"(?m)^dev_test_only +# TRIAGE \(only tests call, src/dev/dev.cpp:3\)$")
        self.assertIn("# stale, take out: dev_gone (%s:2)" % LIST, out)
        rc, out = self.check(root, "--update")
        self.assertEqual(rc, 0, out)
        with open(os.path.join(root, LIST)) as f:
            text = f.read()
        self.assertNotIn("dev_gone", text)
        self.assertNotIn("dev_later", text)
        self.assertIn("## pending triage", text)
        self.assertLess(text.index("## pending triage"), text.index("dev_test_only"))
        rc, out = self.check(root)
        self.assertEqual(rc, 0, out)
        self.assertIn("1 of them pending triage", out)


if __name__ == "__main__":
    unittest.main()
