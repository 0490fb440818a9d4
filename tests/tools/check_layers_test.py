#!/usr/bin/env python3
"""scripts/check_layers.py on small trees made here: a tree that keeps its layers passes; an
include that reaches up, a circle within a layer, a folder with no layer and the exceptions
file's mistakes each fail with the file and line to mend. The project's own tree is checked
by the test layers.src_tree."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_folder import SOURCE, private_root  # noqa: E402

CHECK = os.path.join(SOURCE, "scripts", "check_layers.py")
README = """# x
## Layout
<!-- layers: begin -->
| layer | folders | what |
|---|---|---|
| 1 | `base` | utilities |
| 2 | `dev`, `bus` | devices |
| 3 | `ui` | front end |
<!-- layers: end -->
"""


class CheckLayers(unittest.TestCase):
    def tree(self, files, exceptions=None):
        root = private_root("cvx-layers-")
        with open(os.path.join(root, "README.md"), "w") as f:
            f.write(README)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        if exceptions is not None:
            os.makedirs(os.path.join(root, "scripts"), exist_ok=True)
            with open(os.path.join(root, "scripts", "layer_exceptions.txt"), "w") as f:
                f.write(exceptions)
        return root

    def check(self, root):
        r = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr

    BASE = {
        "src/base/util.h": "#pragma once\n#include <stdint.h>\n",
        "src/dev/dev.cpp": '#include "base/util.h"\n#include "dev/dev.h"\n',
        "src/bus/bus.cpp": '#include "dev/dev.h"\n#include "base/util.h"\n',
        "src/ui/ui.cpp": '#include "bus/bus.h"\n#include "no_folder.h"\n#include "missing/x.h"\n',
    }

    def test_a_tree_that_keeps_its_layers_passes(self):
        rc, out = self.check(self.tree(self.BASE))
        self.assertEqual(rc, 0, out)
        self.assertIn("every include goes down or sideways", out)

    def test_each_fault_names_what_to_mend(self):
        cases = (
            ("an include that reaches up",
             {"src/dev/up.cpp": '// one line\n#include "ui/ui.h"\n'}, None,
             "src/dev/up.cpp:2: includes ui/ui.h: layer 2 (dev) reaches up to layer 3 (ui)"),
            ("a circle within a layer",
             {"src/dev/back.h": '#include "bus/bus.h"\n'}, None,
             "folders include each other in a circle: bus dev: bus -> dev (src/bus/bus.cpp:1), "
             "dev -> bus (src/dev/back.h:1)"),
            ("a folder the table does not name",
             {"src/extra/x.cpp": "int x;\n"}, None,
             "src/extra: folder has no layer in README.md's layer table"),
            ("an exception without its reason",
             {"src/dev/up.cpp": '#include "ui/ui.h"\n'}, "src/dev/up.cpp ui/ui.h\n",
             "want 'src/file included/header.h  # reason'"),
            ("an exception nothing needs any more",
             {}, "src/dev/dev.cpp ui/ui.h  # once needed\n",
             "src/dev/dev.cpp ui/ui.h is allowed but no longer included: remove it"),
        )
        for what, extra, exceptions, fault in cases:
            with self.subTest(what):
                rc, out = self.check(self.tree(dict(self.BASE, **extra), exceptions))
                self.assertEqual(rc, 1, out)
                self.assertIn(fault, out)

    def test_an_exception_with_its_reason_allows_that_include_only(self):
        root = self.tree(dict(self.BASE, **{"src/dev/up.cpp": '#include "ui/ui.h"\n#include "ui/other.h"\n'}),
                         "src/dev/up.cpp ui/ui.h  # the reason, written here\n")
        rc, out = self.check(root)
        self.assertEqual(rc, 1, out)
        self.assertNotIn("includes ui/ui.h", out)
        self.assertIn("src/dev/up.cpp:2: includes ui/other.h", out)


if __name__ == "__main__":
    unittest.main()
