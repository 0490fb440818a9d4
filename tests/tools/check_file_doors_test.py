#!/usr/bin/env python3
"""scripts/check_file_doors.py on small trees made here and on a copy of the project's own: each
kind of call past a door outside src/platform/ (in src/ and tools/: raw opens for writing or
reading, raw parses of a configuration file, folders made raw, programs started raw, code loaded
raw) fails with its file:line, the matched call and the exact list line that would allow it;
comments, strings, src/platform/ itself and a listed call site pass, but only that call site (not
its file), and no listing lets a configuration file past the door; a TOML reader by path that
skips the door fails; the project's tree passes until each kind is injected into it, also into
files that hold allowed call sites, and passes again once the lines the check printed are added.
The project's tree itself is checked by the test tools.file_doors_src_tree."""
import os
import re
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
            # Reads and writes whose kind the call alone says, and code loaded by name.
            ('int fd = ::open(p, O_RDONLY);', 'raw open for reading: ::open(p, O_RDONLY)'),
            ('int fd = openat(d, n, O_WRONLY | O_TRUNC);', 'raw open for writing: openat(d, n, O_WRONLY | O_TRUNC)'),
            ('FILE* g = std::fopen(p, mode);', 'raw open for writing: std::fopen(p, mode)'),
            ('FILE* g = std::fopen(p, mode_is_read ? "r" : "rb");',
             'raw open for writing: std::fopen(p, mode_is_read ? "r" : "rb")'),
            ('void* h = dlopen(path.c_str(), RTLD_NOW);', 'code loaded raw: dlopen(path.c_str(), RTLD_NOW)'),
            ('auto h = cvx::platform::dynlib_open(path.c_str());',
             'code loaded raw: cvx::platform::dynlib_open(path.c_str())'),
            ('SDL_RWops* rw = SDL_RWFromFile(p, "rb");', 'raw open: SDL_RWFromFile(p, "rb")'),
            ('fs::copy_file(a, b, ec);', 'raw copy: fs::copy_file(a, b, ec)'),
            ('posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);',
             'raw create for a started program: posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | '
             'O_TRUNC, 0600)'),
            ('std::ofstream out(p, std::ios::binary);', 'raw write stream: std::ofstream out(p, std::ios::binary)'),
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
                                       'open(\'[\');\nlib.dlopen(p);\nauto h = dynlib_open_descriptor(fd);\n'
                                       'fs::remove(tmp, ec);\n'})
        status, out = check(root)
        self.assertEqual(status, 0, out)

    def test_a_listed_data_file_still_fails_on_a_raw_read_of_configuration(self):
        files = {"src/disc/iso.cpp": 'std::ifstream in(image_path, std::ios::binary);\n'
                                     'FILE* f = std::fopen(path.c_str(), "rb");\n'}
        listed = ("src/disc/iso.cpp | std::ifstream in(image_path, std::ios::binary) | the disc image the player picks\n"
                  'src/disc/iso.cpp | std::fopen(path.c_str(), "rb") | the disc image the player picks\n')
        status, out = check(tree(files, exceptions=listed))
        self.assertEqual(status, 0, out)
        for text in ('std::ifstream in(exe_dir / "theme_game.ini");',
                     'FILE* f = std::fopen((dir + "/translations/en.toml").c_str(), "rb");',
                     'std::ifstream in(image.string() + ".verified");',
                     'FILE* f = std::fopen("disc.cfg", "r");',
                     # Configuration read, copied or removed past the door, through any call.
                     'int fd = ::open("settings.toml", O_RDONLY);',
                     'FILE* f = cvx::platform::open_regular_file(dir + "/settings.toml");',
                     'read_text_file(exe_dir + "/keybinds.ini", TextFileKind::kIni, &text);',
                     'SDL_RWops* rw = SDL_RWFromFile("theme_game.ini", "rb");',
                     'fs::copy_file(dir / "settings.toml", backup, ec);',
                     'fs::remove(dir / "settings.toml", ec);',
                     'std::ofstream("settings.toml") << text;'):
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
            "src/host/a.cpp": '// std::fopen(p, "w") in a comment\n/* ::open(p, O_CREAT) ::mkdir(p) */\n'
                              'const char* s = "std::ofstream popen( std::ifstream dlopen(";\n'
                              'auto v = toml::parse(in, name);\n',
            "src/platform/door.cpp": 'int fd = ::open(p, O_WRONLY | O_CREAT | O_EXCL, 0600);\n'
                                     'std::ifstream in(p);\n::mkdir(p, 0755);\nposix_spawn(&pid, p, 0, 0, a, e);\n',
            "src/host/wav.cpp": 'FILE* f = std::fopen(user_path, "wb");\n',
            "src/config/toml_read.h": "toml::value toml_parse_file(const std::filesystem::path& path);\n",
        }, exceptions='# a comment\nsrc/host/wav.cpp | std::fopen(user_path, "wb") | the WAV file the user names\n')
        status, out = check(root)
        self.assertEqual(status, 0, out)
        self.assertIn("(1 allowed call site(s), each listed with its reason", out)

    def test_a_listed_call_allows_that_call_alone_and_an_entry_left_over_is_said(self):
        listed = 'src/host/wav.cpp | std::fopen(user_path, "wb") | the WAV file the user names\n'
        second = 'FILE* f = std::fopen(user_path, "wb");\nFILE* g = std::fopen(user_path, "wb");\n'
        status, out = check(tree({"src/host/wav.cpp": second}, exceptions=listed))
        self.assertEqual(status, 1, out)  # two identical calls take two lines
        self.assertIn('src/host/wav.cpp:2: raw open for writing: std::fopen(user_path, "wb")', out)
        status, out = check(tree({"src/host/wav.cpp": second}, exceptions=listed * 2))
        self.assertEqual(status, 0, out)
        status, out = check(tree({"src/host/wav.cpp": "int x;\n"}, exceptions=listed))
        self.assertIn('lists src/host/wav.cpp | std::fopen(user_path, "wb"), which no call matches any more', out)
        status, out = check(tree({"src/host/wav.cpp": "int x;\n"}, exceptions="src/host/wav.cpp  a reason\n"))
        self.assertNotEqual(status, 0)
        self.assertIn("an entry is one call site: <file> | <call> | <reason>", out)

    def projects_tree(self, prefix):
        """A copy of the project's sources and its list of allowed call sites, which the check passes
        as it stands: the folder and what the check said."""
        root = private_root(prefix)
        shutil.copytree(os.path.join(SOURCE, "src"), os.path.join(root, "src"))
        shutil.copytree(os.path.join(SOURCE, "tools"), os.path.join(root, "tools"))
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts", "file_door_exceptions.txt"), os.path.join(root, "scripts"))
        status, out = check(root)
        self.assertEqual(status, 0, out)
        return root, out

    def test_the_projects_tree_fails_once_a_raw_write_or_configuration_read_is_added_to_host(self):
        root, out = self.projects_tree("cvx-doors-copy-")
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
        self.assertIn("check_file_doors: 3 call site(s) past a door", out)

    def test_each_kind_injected_into_the_projects_tree_fails_at_its_line_and_the_printed_line_allows_it(self):
        root, out = self.projects_tree("cvx-doors-inject-")
        allowed = int(re.search(r"\((\d+) allowed call site\(s\), each listed with its reason", out).group(1))
        self.assertGreater(allowed, 0, out)
        # (file, injected line, what is said; listable): files of allowed call sites included.
        kinds = [
            ("host/capture.cpp", 'int fd = ::open("settings.toml", O_RDONLY);', 'raw open for reading', False),
            ("host/capture.cpp", 'int fd = ::openat(d, n, O_WRONLY | O_TRUNC);', 'raw open for writing', True),
            ("host/capture.cpp", 'FILE* f = std::fopen(p, mode);', 'raw open for writing', True),
            ("host/capture.cpp", 'FILE* f = cvx::platform::open_regular_file("settings.toml");',
             'configuration read past the door', False),
            ("host/capture.cpp", 'read_text_file(d + "/config.ini", TextFileKind::kIni, &t);',
             'configuration read past the door', False),
            ("host/capture.cpp", 'SDL_RWops* rw = SDL_RWFromFile("keybinds.ini", "rb");', 'raw open', False),
            ("host/capture.cpp", 'void* h = dlopen(p.c_str(), RTLD_NOW);', 'code loaded raw', True),
            ("core/bios_module.cpp", 'auto h = cvx::platform::dynlib_open(module.c_str());', 'code loaded raw', True),
            ("host/capture.cpp", 'fs::copy_file(d / "settings.toml", b, ec);', 'raw copy', False),
            ("host/capture.cpp", 'fs::remove(d / "settings.toml", ec);', 'configuration file changed past the door',
             False),
            ("host/capture.cpp", 'posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT, 0600);',
             'raw create for a started program', True),
            ("sio/memcard.cpp", 'std::system(command.c_str());', 'program started raw', True),
            ("sio/memcard.cpp", 'fs::create_directories(p, ec);', 'folder made raw', True),
            ("sio/memcard.cpp", 'std::ofstream("settings.toml") << text;', 'raw write stream', False),
            ("host/capture.cpp", 'std::ofstream out(p);', 'raw write stream', True),
            ("host/capture.cpp", 'FILE* f = std::fopen(p, "wb");', 'raw open for writing', True),
            ("host/capture.cpp", 'std::ifstream in(p);', 'raw read stream', True),
            ("host/capture.cpp", '::mkdir(p, 0777);', 'folder made raw', True),
            ("host/capture.cpp", 'execv(p, argv);', 'program started raw', True),
            ("host/capture.cpp", 'FILE* p = popen(c, "r");', 'program started raw', True),
            ("host/capture.cpp", 'posix_spawn(&pid, p, nullptr, nullptr, argv, environ);', 'program started raw',
             True),
            ("host/capture.cpp", 'auto v = toml::parse(path);', 'configuration parsed by path', True),
        ]
        expected = []
        for name, text, said, listable in kinds:
            target = os.path.join(root, "src", name)
            with open(target) as f:
                at = f.read().count("\n") + 1
            with open(target, "a") as f:
                f.write(text + "\n")
            expected.append(("src/%s:%d: %s: " % (name, at, said), listable))
        status, out = check(root)
        self.assertEqual(status, 1, out)
        for said, listable in expected:
            with self.subTest(said=said):
                self.assertIn(said, out)
                block = out[out.index(said):].split("\n")
                if listable:
                    self.assertIn("to allow this call, add to scripts/file_door_exceptions.txt the line:", block[1])
                else:
                    self.assertIn("no listing allows it", block[0])
        self.assertIn("check_file_doors: %d call site(s) past a door" % len(kinds), out)
        # The lines the check printed, each given its reason, allow exactly the listable calls.
        lines = [l.strip().replace("<why this call may go past the door>", "injected")
                 for l in out.splitlines() if l.endswith("| <why this call may go past the door>")]
        self.assertEqual(len(lines), sum(1 for k in kinds if k[3]), out)
        with open(os.path.join(root, "scripts", "file_door_exceptions.txt"), "a") as f:
            f.write("\n".join(lines) + "\n")
        status, out = check(root)
        self.assertEqual(status, 1, out)
        self.assertIn("check_file_doors: %d call site(s) past a door" % sum(1 for k in kinds if not k[3]), out)
        self.assertIn("(%d call site(s) allowed)" % (allowed + len(lines)), out)

if __name__ == "__main__":
    unittest.main()
