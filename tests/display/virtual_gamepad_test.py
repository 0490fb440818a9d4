"""A gamepad through the real program: the program copied into a fresh folder, started on the demo
disc with the test gamepad (PSX_TEST_VIRTUAL_GAMEPAD: SDL's virtual joystick, attached as a standard
controller, driven by the debug server's virtual_pad command). Its Cross button and left stick reach
the guest's pad (the debug server's pad_status), and Back + left-stick press opens the in-game menu,
which the window shows (the fallback menu's opaque corner); the chord's Back never reaches the game
as Select, while Back alone does."""
import os
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
import cvx_display as d  # noqa: E402
from debug_client import ask_json, free_port  # noqa: E402  (cvx_display puts tests/support on the path)

PAD_CROSS = 0x4000       # the pad word's Cross bit (low when pressed)
PAD_LEFT_UP = 0x0090     # its Up and Left bits
PAD_SELECT = 0x0001      # its Select bit
MENU_CORNER = (7, 10, 13)  # the fallback menu image's corner, stretched over the window


def near(px, want, tol=2):
    return all(abs(a - b) <= tol for a, b in zip(px, want))


class VirtualGamepad(unittest.TestCase):
    def test_buttons_and_sticks_reach_the_guest_and_the_menu(self):
        tmp = d.tmpdir()
        exe = d.program_copy(tmp)
        port = free_port()
        p = d.start(exe, ["--no-launcher", "--disc", d.DEMO, "--renderer", "software", "--window-title", "cvx-vpad",
                          "--debug-port", str(port)], tmp, PSX_DEBUG_SERVER=1, PSX_TEST_VIRTUAL_GAMEPAD=1)
        try:
            info = d.wait_window("cvx-vpad", p)
            self.assertIsNotNone(info, "window did not open")
            d.wait_debug_server(lambda prt, obj: ask_json(prt, obj), port)

            def pad():
                return ask_json(port, {"cmd": "pad_status", "id": 1})

            def set_pad(**what):
                r = ask_json(port, dict(cmd="virtual_pad", id=2, **what))
                self.assertTrue(r.get("ok"), r)

            self.assertEqual(int(pad()["pad"], 16) & PAD_CROSS, PAD_CROSS, "Cross is up before the press")
            set_pad(button="a", down=1)
            self.assertTrue(d.wait_for(lambda: int(pad()["pad"], 16) & PAD_CROSS == 0, 20), pad())
            set_pad(button="a", down=0)
            self.assertTrue(d.wait_for(lambda: int(pad()["pad"], 16) & PAD_CROSS == PAD_CROSS, 20), pad())

            # The left stick all the way left and up: the digital pad's Left and Up.
            set_pad(axis="leftx", value=-32768)
            set_pad(axis="lefty", value=-32768)
            self.assertTrue(d.wait_for(lambda: int(pad()["pad"], 16) & PAD_LEFT_UP == 0, 20), pad())
            set_pad(axis="leftx", value=0)
            set_pad(axis="lefty", value=0)
            self.assertTrue(d.wait_for(lambda: int(pad()["pad"], 16) & PAD_LEFT_UP == PAD_LEFT_UP, 20), pad())

            # Back + left-stick press: the in-game menu (the window must have the focus).
            d.key(info, "shift")
            set_pad(button="back", down=1)
            set_pad(button="leftstick", down=1)
            shot = os.path.join(tmp, "menu.png")

            def menu_shown():
                d.grab(info["id"], shot)
                return near(Image.open(shot).convert("RGB").getpixel((0, 0)), MENU_CORNER)
            self.assertTrue(d.wait_for(menu_shown, 20), "Back + left-stick press did not open the menu")
            # The chord again closes it; the Back still held is the menu's, never the game's Select,
            # while Back pressed alone is Select.
            set_pad(button="leftstick", down=0)
            set_pad(button="leftstick", down=1)
            self.assertTrue(d.wait_for(lambda: not menu_shown(), 20), "the chord again closes the menu")
            set_pad(button="leftstick", down=0)
            time.sleep(0.5)
            self.assertEqual(int(pad()["pad"], 16) & PAD_SELECT, PAD_SELECT, "the chord's Back reached the game")
            set_pad(button="back", down=0)
            set_pad(button="back", down=1)
            self.assertTrue(d.wait_for(lambda: int(pad()["pad"], 16) & PAD_SELECT == 0, 20), "Back alone is Select")
            set_pad(button="back", down=0)
            # Without the switch the command is refused with the reason (checked on this run's
            # reply text only: the switch is on here).
            r = ask_json(port, {"cmd": "virtual_pad", "id": 3, "button": "nosuch"})
            self.assertFalse(r.get("ok"), r)
        finally:
            out, err = d.stop(p)
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("test gamepad attached (PSX_TEST_VIRTUAL_GAMEPAD)", err)


if __name__ == "__main__":
    unittest.main()
