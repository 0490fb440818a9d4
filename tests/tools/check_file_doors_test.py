#!/usr/bin/env python3
"""scripts/check_file_doors.py on small trees made here and on a copy of the project's own: each
kind of raw open for writing or raw parse of a configuration file outside src/platform/ fails with
its file:line and the matched text; reads, comments, strings, src/platform/ itself and a listed
user-named stream pass; the project's tree passes until a raw fopen(path, "w") is added to
src/host/. The project's tree itself is checked by the test tools.file_doors_src_tree."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_folder import SOURCE, private_root  # noqa: E402

CHECK = os.path.join(SOURCE, "scripts", "check_file_doors.py")


def check(root):
    r = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


def tree(files, exceptions=None):
    root = private_root("cvx-doors-")
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    if exceptions is not None:
        os.makedirs(os.path.join(root, "scripts"), exist_ok=True)
        with open(os.path.join(root, "scripts", "file_door_exceptions.txt"), "w") as f:
            f.write(exceptions)
    return root


class CheckFileDoors(unittest.TestCase):
    def test_each_raw_open_fails_with_its_place_and_text(self):
        faults = [
            ('FILE* f = std::fopen(path, "w");', 'raw open for writing: std::fopen(path, "w")'),
            ('FILE* f = fopen(p.c_str(), "ab");', 'raw open for writing: fopen(p.c_str(), "ab")'),
            ('FILE* f = std::fopen(path,\n      "wb");', 'raw open for writing: std::fopen(path, "wb")'),
            ('int fd = ::open(p, O_WRONLY | O_CREAT | O_TRUNC, 0644);',
             'raw create: ::open(p, O_WRONLY | O_CREAT | O_TRUNC, 0644)'),
            ('int fd = openat(d, n, O_CREAT | O_EXCL, 0600);', 'raw create: openat(d, n, O_CREAT | O_EXCL, 0600)'),
            ('std::ofstream out(path);', 'raw write stream: std::ofstream'),
            ('auto v = toml::parse(path);', 'configuration parsed by path: toml::parse(path)'),
            ('auto v = toml_parse_file(dir / "x.toml");',
             'configuration parsed by path: toml_parse_file(dir / "x.toml")'),
        ]
        for text, said in faults:
            with self.subTest(text=text):
                root = tree({"src/host/a.cpp": "// a file\nvoid f() {\n  %s\n}\n" % text})
                status, out = check(root)
                self.assertEqual(status, 1, out)
                self.assertIn("src/host/a.cpp:3: " + said, out)

    def test_reads_comments_strings_the_door_itself_and_listed_streams_pass(self):
        root = tree({
            "src/host/a.cpp": 'FILE* f = std::fopen(p, "rb");\nint fd = ::open(p, O_RDONLY);\n'
                              '// std::fopen(p, "w") in a comment\n/* ::open(p, O_CREAT) */\n'
                              'const char* s = "std::ofstream";\nauto v = toml::parse(in, name);\n'
                              'FILE* g = std::fopen(p, mode_is_read ? "r" : "rb");\n',
            "src/platform/door.cpp": 'int fd = ::open(p, O_WRONLY | O_CREAT | O_EXCL, 0600);\n',
            "src/host/wav.cpp": 'FILE* f = std::fopen(user_path, "wb");\n',
            "src/config/toml_read.h": "toml::value toml_parse_file(const std::filesystem::path& path);\n",
        }, exceptions="# a comment\nsrc/host/wav.cpp  the WAV file the user names\n")
        status, out = check(root)
        self.assertEqual(status, 0, out)
        self.assertIn("1 user-named stream(s) allowed", out)

    def test_the_projects_tree_fails_once_a_raw_write_is_added_to_host(self):
        root = private_root("cvx-doors-copy-")
        shutil.copytree(os.path.join(SOURCE, "src"), os.path.join(root, "src"))
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts", "file_door_exceptions.txt"), os.path.join(root, "scripts"))
        status, out = check(root)
        self.assertEqual(status, 0, out)
        target = os.path.join(root, "src", "host", "program_folder.cpp")
        with open(target) as f:
            lines = f.read().count("\n")
        with open(target, "a") as f:
            f.write('void note(const char* path) { if (FILE* f = std::fopen(path, "w")) std::fclose(f); }\n')
        status, out = check(root)
        self.assertEqual(status, 1, out)
        self.assertIn('src/host/program_folder.cpp:%d: raw open for writing: std::fopen(path, "w")' % (lines + 1), out)


if __name__ == "__main__":
    unittest.main()
