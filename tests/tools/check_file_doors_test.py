#!/usr/bin/env python3
"""scripts/check_file_doors.py on small trees made here and on a copy of the project's own: each
kind of raw open for writing or reading, raw parse of a configuration file, folder made raw and
program started raw outside src/platform/ (in src/ and tools/) fails with its file:line and the
matched text; comments, strings, src/platform/ itself and a listed stream or data file pass, but
a listed file's raw read of a configuration file does not; a TOML reader by path that skips the
door fails; the project's tree passes until a raw fopen(path, "w") or a raw read of a
configuration file is added to src/host/. The project's tree itself is checked by the test
tools.file_doors_src_tree."""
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
            ('FILE* f = std::fopen(p, "rb+");', 'raw open for writing: std::fopen(p, "rb+")'),
            # Reads: how a FIFO at theme_game.ini or a cache sidecar held the program, and how
            # another user's tables were taken.
            ('FILE* f = std::fopen(path, "rb");', 'raw open for reading: std::fopen(path, "rb")'),
            ('FILE* f = fopen(p.c_str(), "r");', 'raw open for reading: fopen(p.c_str(), "r")'),
            ('std::ifstream in(sidecar, std::ios::binary);', 'raw read stream: std::ifstream'),
            # Folders: made 0777 under umask 000 where made raw.
            ('fs::create_directories(cache, ec);', 'folder made raw: fs::create_directories(cache, ec)'),
            ('std::filesystem::create_directory(dir);', 'folder made raw: std::filesystem::create_directory(dir)'),
            ('create_directories(p);', 'folder made raw: create_directories(p)'),
            ('::mkdir(buf, 0777);', 'folder made raw: ::mkdir(buf, 0777)'),
            ('mkdirat(fd, name, 0755);', 'folder made raw: mkdirat(fd, name, 0755)'),
            # Programs: started without the trusted-path check of platform/process.h.
            ('posix_spawn(&pid, tool, nullptr, nullptr, argv, environ);',
             'program started raw: posix_spawn(&pid, tool, nullptr, nullptr, argv, environ)'),
            ('posix_spawnp(&pid, "xdelta3", nullptr, nullptr, argv, environ);',
             'program started raw: posix_spawnp(&pid, "xdelta3", nullptr, nullptr, argv, environ)'),
            ('execvp(argv[0], argv);', 'program started raw: execvp(argv[0], argv)'),
            ('::execv(path, argv);', 'program started raw: ::execv(path, argv)'),
            ('FILE* p = popen(command, "r");', 'program started raw: popen(command, "r")'),
            ('std::system(command.c_str());', 'program started raw: std::system(command.c_str())'),
        ]
        for text, said in faults:
            for folder in ("src/host", "tools"):
                with self.subTest(text=text, folder=folder):
                    root = tree({folder + "/a.cpp": "// a file\nvoid f() {\n  %s\n}\n" % text})
                    status, out = check(root) if folder == "src/host" else check(self.with_src(root))
                    self.assertEqual(status, 1, out)
                    self.assertIn(folder + "/a.cpp:3: " + said, out)

    @staticmethod
    def with_src(root):
        os.makedirs(os.path.join(root, "src"), exist_ok=True)
        return root

    def test_members_and_other_names_are_not_taken_for_raw_calls(self):
        root = tree({"src/host/a.cpp": 'file.open(p);\nstream->system(x);\nfs.mkdir(p);\nmy_mkdir(p);\n'
                                       'obj.create_directories(p);\nauto t = cache_system(p);\n'
                                       'int fd = ::open(p, O_RDONLY);\n'})
        status, out = check(root)
        self.assertEqual(status, 0, out)

    def test_a_listed_data_file_still_fails_on_a_raw_read_of_configuration(self):
        files = {"src/disc/iso.cpp": 'std::ifstream in(image_path, std::ios::binary);\n'
                                     'FILE* f = std::fopen(path.c_str(), "rb");\n'}
        listed = "src/disc/iso.cpp  the disc image the player picks\n"
        status, out = check(tree(files, exceptions=listed))
        self.assertEqual(status, 0, out)
        for text in ('std::ifstream in(exe_dir / "theme_game.ini");',
                     'FILE* f = std::fopen((dir + "/translations/en.toml").c_str(), "rb");',
                     'std::ifstream in(image.string() + ".verified");',
                     'FILE* f = std::fopen("disc.cfg", "r");'):
            with self.subTest(text=text):
                status, out = check(tree({"src/disc/iso.cpp": files["src/disc/iso.cpp"] + text + "\n"},
                                         exceptions=listed))
                self.assertEqual(status, 1, out)
                self.assertIn("src/disc/iso.cpp:3: ", out)
                self.assertIn("a configuration file: read it through platform/config_door.h", out)

    def test_a_toml_reader_by_path_that_skips_the_door_fails(self):
        through = ('toml::value toml_parse_bounded_file(const std::filesystem::path& path, size_t k) {\n'
                   '    const std::string text = config_text_through_door(path);\n    return parse(text);\n}\n')
        past = ('toml::value toml_parse_bounded_file(const std::filesystem::path& path, size_t k) {\n'
                '    const std::string text = read_toml_text(path);\n    return parse(text);\n}\n')
        status, out = check(tree({"src/config/toml_read.cpp": through}))
        self.assertEqual(status, 0, out)
        status, out = check(tree({"src/config/toml_read.cpp": past}))
        self.assertEqual(status, 1, out)
        self.assertIn("src/config/toml_read.cpp:1: configuration read past the door: toml_parse_bounded_file", out)

    def test_reads_comments_strings_the_door_itself_and_listed_streams_pass(self):
        root = tree({
            "src/host/a.cpp": 'int fd = ::open(p, O_RDONLY);\n'
                              '// std::fopen(p, "w") in a comment\n/* ::open(p, O_CREAT) ::mkdir(p) */\n'
                              'const char* s = "std::ofstream popen( std::ifstream";\nauto v = toml::parse(in, name);\n'
                              'FILE* g = std::fopen(p, mode_is_read ? "r" : "rb");\n',
            "src/platform/door.cpp": 'int fd = ::open(p, O_WRONLY | O_CREAT | O_EXCL, 0600);\n'
                                     'std::ifstream in(p);\n::mkdir(p, 0755);\nposix_spawn(&pid, p, 0, 0, a, e);\n',
            "src/host/wav.cpp": 'FILE* f = std::fopen(user_path, "wb");\n',
            "src/config/toml_read.h": "toml::value toml_parse_file(const std::filesystem::path& path);\n",
        }, exceptions="# a comment\nsrc/host/wav.cpp  the WAV file the user names\n")
        status, out = check(root)
        self.assertEqual(status, 0, out)
        self.assertIn("1 user-named stream(s) allowed", out)

    def test_the_projects_tree_fails_once_a_raw_write_or_configuration_read_is_added_to_host(self):
        root = private_root("cvx-doors-copy-")
        shutil.copytree(os.path.join(SOURCE, "src"), os.path.join(root, "src"))
        shutil.copytree(os.path.join(SOURCE, "tools"), os.path.join(root, "tools"))
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts", "file_door_exceptions.txt"), os.path.join(root, "scripts"))
        status, out = check(root)
        self.assertEqual(status, 0, out)
        added = [
            ("program_folder.cpp", 'void note(const char* path) { if (FILE* f = std::fopen(path, "w")) std::fclose(f); }',
             'raw open for writing: std::fopen(path, "w")'),
            # A new reader of a file beside the program, in a file that reads nothing raw yet...
            ("program_folder.cpp", 'std::string keys(const fs::path& d) { std::ifstream in(d / "keys.ini"); '
                                   'return {}; }', "raw read stream: std::ifstream"),
            # ... and in one listed for reading data.
            ("runtime_files.cpp", 'bool cfg(const std::string& d) { return std::fopen((d + "/disc.cfg").c_str(), "r"); }',
             'raw open for reading: std::fopen((d + "/disc.cfg").c_str(), "r") (a configuration file'),
        ]
        # All three at once (the tree is large): each is named at its own line.
        expected = []
        for name, line, said in added:
            target = os.path.join(root, "src", "host", name)
            with open(target) as f:
                at = f.read().count("\n") + 1
            with open(target, "a") as f:
                f.write(line + "\n")
            expected.append('src/host/%s:%d: %s' % (name, at, said))
        status, out = check(root)
        self.assertEqual(status, 1, out)
        for said in expected:
            self.assertIn(said, out)
        self.assertIn("check_file_doors: 3 raw open(s)", out)

if __name__ == "__main__":
    unittest.main()
