"""A stand-in for the desktop's settings portal on a test's private session bus.

python-dbusmock serves org.freedesktop.portal.Desktop with the Settings interface: Read answers
the appearance colour scheme (wrapped in one variant more than the value, as the real portal
does), and set_color_scheme() changes it and emits SettingChanged, as a desktop does when the
user switches to the dark style. The Debian package lives in the system interpreter, which may
differ from the one running the tests, so the mock and the calls to it run under one that can
import it.
"""

import subprocess

from harness import wait_for
from notify_server import PYTHON

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"

# argv: bus address, colour scheme, "emit" or "" (only set what Read answers).
_SET = r"""
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object("%s", "%s"), "org.freedesktop.DBus.Mock")
scheme = int(sys.argv[2])
mock.AddMethod("%s", "Read", "ss", "v",
               "ret = dbus.UInt32(%%d, variant_level=2) if args == "
               "['org.freedesktop.appearance', 'color-scheme'] else dbus.String('', variant_level=2)"
               %% scheme)
if sys.argv[3] == "emit":
    mock.EmitSignal("%s", "SettingChanged", "ssv",
                    ["org.freedesktop.appearance", "color-scheme", dbus.UInt32(scheme, variant_level=1)])
""" % (NAME, PATH, SETTINGS, SETTINGS)


class SettingsPortal:
    def __init__(self, address, color_scheme):
        self.address = address
        env = {"DBUS_SESSION_BUS_ADDRESS": address, "PATH": "/usr/bin:/bin"}
        self.proc = subprocess.Popen([PYTHON, "-m", "dbusmock", NAME, PATH, SETTINGS], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self._set(color_scheme, emit=False), 30, "the settings portal")

    def _set(self, scheme, emit):
        done = subprocess.run([PYTHON, "-c", _SET, self.address, str(scheme),
                               "emit" if emit else ""], capture_output=True, timeout=60)
        return done.returncode == 0

    def set_color_scheme(self, scheme):
        """0: no preference, 1: prefer dark, 2: prefer light."""
        if not self._set(scheme, emit=True):
            raise AssertionError("the settings portal did not take the change")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


def start_portal(case, color_scheme):
    portal = SettingsPortal(case.bus.address, color_scheme)
    case.addCleanup(portal.stop)
    return portal
