#!/usr/bin/env python3
"""Every command of the real program's debug server, each asked by a socket client as a tool asks
it: every line of every reply is one JSON object (a dump of many records is one line, not an
object spread over lines, and no blank line follows a reply), and the first line answers the
request's id. The commands are read from the server's own command table, so a command added
later is asked too. The table is asked twice: the first pass arms the recorders a command reads,
the second has them hold records, and a few probes are armed first so their dumps list entries."""
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debug_program_test import ProgramCase, ask  # noqa: E402

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "debug", "debug_commands.cpp")
# Commands whose Part says they answer nothing at all: the tool sees an empty reply.
SILENT = {"synth_recurse"}
# Probes armed before the passes, so their dumps have records to list.
ARM = ({"cmd": "cyc_watch", "pc": "0x80010000"}, {"cmd": "pc_probe_arm", "pcs": "0x80010000"},
       {"cmd": "rtrace_arm", "lo": "0x1F801070", "hi": "0x1F801078"})


def command_names():
    with open(TABLE) as f:
        text = f.read()
    table = text[text.index("s_commands[] = {"):]
    return re.findall(r'^\s*\{"([A-Za-z0-9_]+)",\s*\w+\},', table, re.M)


class EveryCommandReply(ProgramCase):
    def check_reply(self, name, rid, out):
        if name in SILENT:
            self.assertEqual(out, "", name)
            return
        self.assertTrue(out.endswith("\n"), "%s: %r" % (name, out[-200:]))
        lines = out[:-1].split("\n")
        for n, line in enumerate(lines):
            try:
                obj = json.loads(line)
            except ValueError as e:
                self.fail("%s: line %d of %d is no JSON object (%s): %r" % (name, n + 1, len(lines), e, line[:200]))
            self.assertIsInstance(obj, dict, "%s: line %d: %r" % (name, n + 1, line[:200]))
            if n == 0:
                self.assertEqual(obj.get("id"), rid, "%s: %r" % (name, line[:200]))

    def test_every_reply_line_of_every_command_is_one_json_object(self):
        names = command_names()
        self.assertGreater(len(names), 300, "the command table was read")
        self.assertIn("quit", names)
        p = self.start()
        for n, req in enumerate(ARM):
            self.check_reply(req["cmd"], 900 + n, ask(p.port, json.dumps(dict(req, id=900 + n)) + "\n"))
        asked = 0
        for rnd in range(2):
            for i, name in enumerate(names):
                if name == "quit":
                    continue
                rid = rnd * 1000 + i
                with self.subTest(command=name, round=rnd):
                    self.check_reply(name, rid, ask(p.port, json.dumps({"cmd": name, "id": rid}) + "\n", timeout=60))
                asked += 1
                self.assertIsNone(p.p.poll(), "the program ended after %s: %s" % (name, p.err()[-2000:]))
        self.assertEqual(asked, 2 * (len(names) - 1))
        out = ask(p.port, json.dumps({"cmd": "quit", "id": 5}) + "\n")
        self.check_reply("quit", 5, out)
        self.assertEqual(p.wait(), 0, p.err()[-2000:])


if __name__ == "__main__":
    unittest.main()
