"""Builds the Debian package from the build tree, checks what it holds with
the distribution's validators, and runs the programs extracted from it.

Needs BANNERFLY_BUILD_DIR (a configured and built tree) and CPACK (the cpack
command); CTest sets both. Nothing is installed on the machine.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import eds  # noqa: E402
import harness  # noqa: E402

BUILD = os.environ.get("BANNERFLY_BUILD_DIR", os.path.join(ROOT, "build"))
CPACK = os.environ.get("CPACK", "cpack")
APP_ID = "com.quorvane.bannerfly"
SETTINGS_TITLE = "Bannerfly — Impostazioni"
ICON_SIZES = (32, 64, 128, 256)

EXPECTED_FILES = {
    "./usr/bin/bannerfly",
    "./usr/bin/bannerfly-feed",
    f"./usr/share/applications/{APP_ID}.desktop",
    f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
    "./usr/share/doc/bannerfly/copyright",
    "./usr/share/doc/bannerfly/changelog.gz",
    "./usr/share/man/man1/bannerfly.1.gz",
    "./usr/share/man/man1/bannerfly-feed.1.gz",
} | {f"./usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES}

# Libraries the program links, found by the shared-library scan, and the tray
# library that it opens at run time. Debian 13 renamed the libraries whose
# interface holds a time_t (64 bits on every architecture there): GTK, GLib,
# libcurl and the desktop calendars' library get a t64 suffix, and a package
# built for Debian 13 does not install on Debian 12.
RENAMED = {"trixie": {"libgtk-3-0": "libgtk-3-0t64", "libglib2.0-0": "libglib2.0-0t64",
                      "libcurl4": "libcurl4t64", "libecal-2.0-2": "libecal-2.0-3",
                      "libedataserver-1.2-27": "libedataserver-1.2-27t64"}}
COMMON_DEPENDS = ["libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4",
                  "libglib2.0-0", "libidn2-0", "libbrotli1",
                  "libayatana-appindicator3-1 | libappindicator3-1",
                  "libecal-2.0-2", "libedataserver-1.2-27"]


def release():
    with open("/etc/os-release") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return fields.get("VERSION_CODENAME", "").strip('"')


REQUIRED_DEPENDS = [RENAMED.get(release(), {}).get(d, d) for d in COMMON_DEPENDS]


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(bannerfly VERSION ([0-9.]+)", f.read()).group(1)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kwargs)


def without_display():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="bannerfly-package-")
        # The validators and cpack get a home of their own, not the user's.
        home = os.path.join(cls.tmp, "home")
        os.environ.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                           "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                           "XDG_DATA_HOME": os.path.join(home, ".local", "share")})
        cls.version = project_version()
        built = run([CPACK, "-G", "DEB", "-B", cls.tmp], cwd=BUILD)
        if built.returncode != 0:
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise AssertionError(built.stdout + built.stderr)
        cls.deb = os.path.join(cls.tmp, f"bannerfly_{cls.version}_amd64.deb")
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def path(self, installed):
        return os.path.join(self.root, installed.lstrip("/"))

    def control(self, field):
        return run(["dpkg-deb", "-f", self.deb, field]).stdout.strip()

    # ---------------------------------------------------------------- content
    def test_holds_exactly_the_programs_entry_metadata_icons_and_docs(self):
        # (mode, owner, path) of every entry
        listing = [(f[0], f[1], f[-1]) for f in
                   map(str.split, run(["dpkg-deb", "-c", self.deb]).stdout.splitlines())]
        files = {path: mode for mode, _, path in listing if not mode.startswith("d")}
        self.assertEqual(set(files), EXPECTED_FILES)
        self.assertEqual({owner for _, owner, _ in listing}, {"root/root"})
        for path, mode in files.items():
            self.assertEqual(mode, "-rwxr-xr-x" if "/bin/" in path else "-rw-r--r--", path)
        for n in ICON_SIZES:
            icon = self.path(f"/usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")
            self.assertEqual(png_size(icon), (n, n), icon)

    def test_control_fields_and_depends(self):
        self.assertEqual(self.control("Package"), "bannerfly")
        self.assertEqual(self.control("Version"), self.version)
        self.assertEqual(self.control("Architecture"), "amd64")
        depends = [d.strip() for d in self.control("Depends").split(",")]
        names = [re.sub(r"\s*\(.*?\)", "", d) for d in depends]
        for required in REQUIRED_DEPENDS:
            self.assertIn(required, names, depends)
        recommends = [r.strip() for r in self.control("Recommends").split(",")]
        self.assertIn("evolution-data-server", recommends)

    def test_desktop_entry_launches_the_installed_program_with_its_icon(self):
        entry = self.path(f"/usr/share/applications/{APP_ID}.desktop")
        checked = run(["desktop-file-validate", entry])
        self.assertEqual((checked.returncode, checked.stdout), (0, ""), checked.stdout)
        with open(entry, encoding="utf-8") as f:
            keys = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(keys["Exec"], "bannerfly")
        self.assertEqual(keys["Icon"], APP_ID)
        self.assertEqual(keys["Categories"], "Office;Calendar;")
        self.assertTrue(os.path.exists(self.path("/usr/bin/" + keys["Exec"])))

    def test_metainfo_validates_offline_and_names_the_launchable_and_binaries(self):
        metainfo = self.path(f"/usr/share/metainfo/{APP_ID}.metainfo.xml")
        # --no-net: the check never reaches out (no URL look-ups).
        checked = run(["appstreamcli", "validate", "--no-net", "--no-color", metainfo])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)
        for binary in ("bannerfly", "bannerfly-feed"):
            self.assertIn(f"<binary>{binary}</binary>", text)

    def test_lintian_reports_no_error_or_warning(self):
        checked = run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0",
                       self.deb])
        findings = [line for line in checked.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(findings, [], checked.stdout)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        # Informational tags are shown, not failed on.
        if checked.stdout.strip():
            print("\nlintian:\n" + checked.stdout, file=sys.stderr)

    # ---------------------------------------------------------------- programs
    def test_help_and_version_need_no_display(self):
        for program in ("bannerfly", "bannerfly-feed"):
            binary = self.path("/usr/bin/" + program)
            version = run([binary, "--version"], env=without_display())
            self.assertEqual((version.returncode, version.stdout, version.stderr),
                             (0, f"{program} {self.version}\n", ""))
            usage = run([binary, "--help"], env=without_display())
            self.assertEqual((usage.returncode, usage.stderr), (0, ""))
            self.assertIn("--version", usage.stdout)

    def test_extracted_feed_command_reads_a_fixture(self):
        fixture = os.path.join(ROOT, "host", "tests", "fixtures", "ical", "google_feed.ics")
        # The first week of June 2025, in the feed's own zone; the moved
        # standup stands at its new time only.
        result = run([self.path("/usr/bin/bannerfly-feed"), "--from", "1748736000000",
                      "--to", "1749340800000", fixture],
                     env={**os.environ, "TZ": "Europe/Rome"})
        self.assertEqual(result.returncode, 0, result.stderr)
        titles = [e["title"] for e in json.loads(result.stdout)]
        self.assertEqual(titles, ["Standup del team", "Revisione trimestrale , budget",
                                  "Giornata libera", "Chiamata con il cliente – Società Ünïcode",
                                  "Standup (spostato)"])

    def test_extracted_program_maps_its_overlay_and_launches_itself_at_login(self):
        binary = self.path("/usr/bin/bannerfly")
        # Without the desktop's calendar service, whose section would put
        # the machine's calendars between the form's controls.
        desk = eds.OwnServicesDesktop(services=())
        self.addCleanup(desk.close)
        # Started by name through PATH, as the menu entry's Exec=bannerfly does.
        desk.env["PATH"] = os.path.dirname(binary) + os.pathsep + desk.env["PATH"]
        harness.BIN = "bannerfly"
        app = desk.start_app()
        desk.wait_shown("Bannerfly Overlay")

        # With no calendar the settings window opens; tick "Avvia Bannerfly
        # all'accesso" by keyboard ("+ Aggiungi", four reminders, escalation,
        # sound, every screen, only with a link, only the final alarm with "Non
        # disturbare", then the box) and press Salva (speed, test button, Salva).
        main = desk.wait_shown(SETTINGS_TITLE)
        desk.focus(main)
        desk.keys(*["Tab"] * 11, "space", "Tab", "Tab", "Tab", "Return")
        entry = os.path.join(desk.home, ".config", "autostart", "Bannerfly.desktop")
        harness.wait_for(lambda: os.path.exists(entry), timeout=30, what="the autostart entry")
        with open(entry) as f:
            lines = f.read().split("\n")
        # The program that is running, wherever it was installed.
        self.assertIn(f"Exec={binary} ", lines)

        desk.action("quit")
        self.assertEqual(app.wait(20), 0, desk.app_output())


if __name__ == "__main__":
    unittest.main()
