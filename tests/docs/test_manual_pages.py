"""The manual pages say what the programs' --help says, and render cleanly.

Needs BANNERFLY_BUILD_DIR (a built tree); CTest sets it. Every option that a
program's --help names must be in its manual page, and man must format the
page without a warning.
"""

import os
import re
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("BANNERFLY_BUILD_DIR", os.path.join(ROOT, "build"))
PROGRAMS = ("bannerfly", "bannerfly-feed")
# An option as --help writes it: -h, --owner, --dry-run (not a dash inside a word).
OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z0-9-]*)")


def manual_source(program):
    with open(os.path.join(ROOT, "data", "man", program + ".1"), encoding="utf-8") as f:
        # roff writes a hyphen-minus as \- ; fonts and breaks are not words.
        return f.read().replace("\\-", "-")


def help_text(program):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    shown = subprocess.run([os.path.join(BUILD, program), "--help"], capture_output=True,
                           text=True, timeout=60, env=env)
    assert shown.returncode == 0, shown.stderr
    return shown.stdout


def options_in(text):
    return set(OPTION.findall(text))


class ManualPages(unittest.TestCase):
    def test_options_table(self):
        cases = [("-h --help, --version", {"-h", "--help", "--version"}),
                 ("[--from MS] (URL | FILE | -)", {"--from"}),
                 ("launch-at-login, e-mail", set())]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(options_in(text), expected)

    def test_every_option_of_help_is_in_the_manual_page(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                shown = options_in(help_text(program))
                self.assertIn("--version", shown)
                documented = options_in(manual_source(program))
                self.assertEqual(shown - documented, set(),
                                 f"{program}: options of --help missing from its manual page")

    def test_pages_format_without_warnings(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                page = os.path.join(ROOT, "data", "man", program + ".1")
                shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                                       text=True, timeout=60,
                                       env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8",
                                                MANPAGER="cat", PAGER="cat"))
                self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                for section in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS"):
                    self.assertRegex(shown.stdout, rf"(?m)^{section}$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
