"""Zunelo installed as a desktop program: the install tree of the build under test, put into a
temporary prefix with `cmake --install`, and the installed program started from there."""

import configparser
import glob
import os
import re
import shutil
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ET

from harness import BIN_DIR, MAIN_TITLE, VERSION, EngineCase, run, wait_for

BUILD_DIR = os.path.dirname(BIN_DIR)
APP_ID = "com.varten.app"
MODULES = ("libzunelo-gtk.so", "libzunelo-gtk-dialog.so")
EXTENSION = "libzunelo-webext.so"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def mapped_files(pid):
    """Paths of the files a process has mapped (empty if it is gone or not readable)."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}
    except OSError:
        return set()


def all_pids():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


class EngineTest(EngineCase):
    def install(self):
        """Installs the build tree into a fresh prefix; returns (prefix, module folder)."""
        prefix = os.path.realpath(tempfile.mkdtemp(prefix="zunelo-prefix-"))
        self.addCleanup(shutil.rmtree, prefix, True)
        cmake = shutil.which("cmake")
        self.assertIsNotNone(cmake, "cmake is needed to install the build tree")
        result = subprocess.run([cmake, "--install", BUILD_DIR, "--prefix", prefix],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        found = glob.glob(os.path.join(prefix, "lib*", "**", "zunelo", MODULES[0]),
                          recursive=True)
        self.assertEqual(len(found), 1, f"one installed {MODULES[0]} expected: {found}")
        return prefix, os.path.dirname(found[0])

    def desktop_entry(self, prefix):
        path = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
        parser = configparser.ConfigParser(interpolation=None, strict=True)
        parser.optionxform = str
        with open(path, encoding="utf-8") as f:
            parser.read_file(f)
        return path, parser["Desktop Entry"]

    def test_install_tree_holds_program_modules_extension_icons_and_no_test_program(self):
        prefix, module_dir = self.install()
        # Only the program in bin: its modules are not next to it.
        self.assertEqual(os.listdir(os.path.join(prefix, "bin")), ["zunelo"])
        self.assertTrue(os.access(os.path.join(prefix, "bin", "zunelo"), os.X_OK))
        for module in MODULES:
            self.assertTrue(os.path.isfile(os.path.join(module_dir, module)), module)
        self.assertEqual(os.listdir(os.path.join(module_dir, "webext")), [EXTENSION])
        icons = os.path.join(prefix, "share", "icons", "hicolor")
        for size in (32, 128, 256):
            path = os.path.join(icons, f"{size}x{size}", "apps", APP_ID + ".png")
            self.assertEqual(png_size(path), (size, size), path)
        svg = ET.parse(os.path.join(icons, "scalable", "apps", APP_ID + ".svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "metainfo",
                                                    APP_ID + ".metainfo.xml")))
        everything = [os.path.relpath(os.path.join(d, f), prefix)
                      for d, _, files in os.walk(prefix) for f in files]
        self.assertEqual([p for p in everything if re.search("test|bench", p)], [])

    def test_desktop_entry_is_valid_and_names_program_icon_and_window_class(self):
        prefix, _ = self.install()
        path, entry = self.desktop_entry(prefix)
        result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("error", result.stdout + result.stderr)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Zunelo")
        self.assertTrue(entry["Comment"])
        self.assertEqual(entry["Exec"], "zunelo")
        self.assertEqual(entry["Terminal"], "false")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["StartupWMClass"], APP_ID)
        self.assertTrue(entry["Categories"].endswith(";"))
        # The icon name resolves in the hicolor theme of the same prefix.
        self.assertTrue(glob.glob(os.path.join(prefix, "share", "icons", "hicolor", "*", "apps",
                                               entry["Icon"] + ".png")))

    def test_appstream_metadata_is_valid_and_matches_the_desktop_entry(self):
        prefix, _ = self.install()
        path = os.path.join(prefix, "share", "metainfo", APP_ID + ".metainfo.xml")
        result = subprocess.run(["appstreamcli", "validate", "--no-net", path],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        root = ET.parse(path).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), APP_ID)
        self.assertEqual(root.findtext("name"), "Zunelo")
        launchable = root.find("launchable")
        self.assertEqual(launchable.get("type"), "desktop-id")
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "applications",
                                                    launchable.text)))
        self.assertTrue(root.findtext("metadata_license"))
        self.assertTrue(root.findtext("project_license"))
        self.assertIsNotNone(root.find("content_rating"))
        release = root.find("releases/release")
        self.assertEqual(release.get("version"), VERSION)
        self.assertRegex(release.get("date"), r"^\d{4}-\d{2}-\d{2}$")
        self.assertEqual(root.findtext("provides/binary"), "zunelo")

    def test_installed_program_opens_main_with_icon_and_class_from_installed_modules(self):
        prefix, module_dir = self.install()
        _, entry = self.desktop_entry(prefix)
        shell = self.start_shell(binary=os.path.join(prefix, "bin", "zunelo"))
        window = shell.window(MAIN_TITLE, timeout=60)

        icon = wait_for(lambda: "Icon (" in shell.prop(window, "_NET_WM_ICON") and
                        shell.prop(window, "_NET_WM_ICON"), what="_NET_WM_ICON")
        self.assertRegex(icon, r"Icon \(128 x 128\)")
        wm_class = re.findall(r'"([^"]*)"', shell.prop(window, "WM_CLASS"))
        self.assertEqual(len(wm_class), 2, wm_class)
        self.assertEqual(wm_class[1], entry["StartupWMClass"])

        # The backend came from the installed module folder, and the web process loaded the
        # extension from <module dir>/webext.
        backend = os.path.join(module_dir, MODULES[0])
        self.assertIn(backend, mapped_files(shell.proc.pid))
        extension = os.path.join(module_dir, "webext", EXTENSION)
        wait_for(lambda: any(extension in mapped_files(pid) for pid in all_pids()),
                 what="a web process with the installed extension")

        shell.close_window(window)
        self.assertEqual(shell.wait_exit(), 0)
        self.assertEqual(shell.own_stderr(), "")

    def test_an_install_missing_its_backend_says_so_beside_the_engine_missing_dialog(self):
        # WebKitGTK is here; the program's own backend module is not. The dialog is the one a
        # missing engine gets, and standard error keeps the loader's reason apart.
        prefix, module_dir = self.install()
        os.remove(os.path.join(module_dir, MODULES[0]))
        shell = self.start_shell(binary=os.path.join(prefix, "bin", "zunelo"))
        dialog = shell.window("Error", timeout=60)
        run(["xdotool", "windowfocus", "--sync", str(dialog)], self.display.env, check=False)
        run(["xdotool", "key", "--window", str(dialog), "Escape"], self.display.env, check=False)
        self.assertEqual(shell.wait_exit(), 101)
        self.assertIn("Failed to setup app: Could not find the webview runtime, make sure it is "
                      "installed (the engine backend did not load: libzunelo-gtk.so not found in "
                      + os.path.join(prefix, "bin") + ", " + module_dir, shell.stderr())
