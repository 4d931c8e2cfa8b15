#!/usr/bin/env python3
"""vantor-common's configure carries the modules' wait a site set in Hubro.ini for an
earlier version to the system INI file: the postinst's own function, on small files."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

POSTINST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "debian",
                        "vantor-common.postinst")


def function(name):
    with open(POSTINST) as f:
        text = f.read()
    found = re.search(r"^%s\(\) \{\n.*?^\}\n" % name, text, re.S | re.M)
    assert found, name
    return found.group(0)


HUBRO = "[Log]\nFileName=/var/log/vantor/Hubro.log\n[ForwardTransaction]\nSpoolFolder=/var/lib/vantor/spool\n"
SYSTEM = "[Log]\nFileName=/var/log/vantor/engine.log\n\n[Net]\nPort=COM1\n\n[Ports]\n"
COPIED = "vantor-common: [ForwardTransaction] ModuleWait=5000 of {hubro} copied to [Net] ModuleWait of {system}"

# (what, Hubro.ini, system INI before, system INI after (None: as before), its mode,
#  what the configure says ("" nothing; {hubro} and {system} the files))
CASES = [
    ("copied after the last line of [Net]",
     HUBRO + "ModuleWait=5000\n", SYSTEM,
     "[Log]\nFileName=/var/log/vantor/engine.log\n\n[Net]\nPort=COM1\nModuleWait=5000\n\n[Ports]\n", 0o660, COPIED),
    ("sections and keys in any case, blanks and quotes",
     "[forwardTRANSACTION]\n  moduleWAIT = \"5000\"  \n", "[NET]\nPort=COM1\n",
     "[NET]\nPort=COM1\nModuleWait=5000\n", 0o660, COPIED),
    ("a [Net] key with no value takes it, spelt as it is",
     HUBRO + "ModuleWait=5000\n", "[Net]\nmodulewait=\nPort=COM1\n",
     "[Net]\nmodulewait=5000\nPort=COM1\n", 0o660, COPIED),
    ("no [Net] section", HUBRO + "ModuleWait=5000\n", "[Log]\nMaxLines=5000\n",
     "[Log]\nMaxLines=5000\n\n[Net]\nModuleWait=5000\n", 0o660, COPIED),
    ("line ends of the file kept", "[ForwardTransaction]\r\nModuleWait=5000\r\n", "[Net]\r\nPort=COM1\r\n",
     "[Net]\r\nPort=COM1\r\nModuleWait=5000\r\n", 0o660, COPIED),
    ("the system INI file has one already", HUBRO + "ModuleWait=5000\n", "[Net]\nModuleWait=4000\n", None, 0o660, ""),
    ("Hubro.ini has none", HUBRO, SYSTEM, None, 0o660, ""),
    ("Hubro.ini's key in another section", "[Net]\nModuleWait=5000\n", SYSTEM, None, 0o660, ""),
    ("a read-only system INI file", HUBRO + "ModuleWait=5000\n", SYSTEM, None, 0o440,
     "vantor-common: [ForwardTransaction] ModuleWait=5000 of {hubro} is not copied to [Net] ModuleWait of {system}:"
     " the file is read-only; set it there"),
]


class CarryModuleWait(unittest.TestCase):
    def carry(self, folder, hubro, system):
        script = function("carry_module_wait") + 'carry_module_wait "$1" "$2"\n'
        return subprocess.run(["sh", "-c", script, "postinst", hubro, system], capture_output=True, text=True)

    def write(self, path, text, mode=0o660):
        with open(path, "w", newline="") as f:
            f.write(text)
        os.chmod(path, mode)

    def read(self, path):
        with open(path, newline="") as f:
            return f.read()

    def test_cases(self):
        for what, hubro_text, before, after, mode, said in CASES:
            with self.subTest(what):
                folder = tempfile.mkdtemp(prefix="postinst.")
                self.addCleanup(shutil.rmtree, folder)
                hubro, system = os.path.join(folder, "Hubro.ini"), os.path.join(folder, "Vantoris.ini")
                self.write(hubro, hubro_text)
                self.write(system, before, mode)
                result = self.carry(folder, hubro, system)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.read(system), before if after is None else after)
                self.assertEqual(stat.S_IMODE(os.stat(system).st_mode), mode)
                output = (result.stdout + result.stderr).strip()
                if said:
                    self.assertIn(said.format(hubro=hubro, system=system), output)
                else:
                    self.assertEqual(output, "")
                # Once: a second configure finds it there and says nothing.
                again = self.carry(folder, hubro, system)
                self.assertEqual((again.returncode, again.stdout), (0, ""))
                self.assertEqual(self.read(hubro), hubro_text)
                # No temporary file left beside it.
                self.assertLessEqual(set(os.listdir(folder)), {"Hubro.ini", "Vantoris.ini", "Vantoris.ini.lock"})

    def test_a_link_in_place_of_the_system_ini_file_is_not_followed(self):
        folder = tempfile.mkdtemp(prefix="postinst.")
        self.addCleanup(shutil.rmtree, folder)
        hubro, system, other = (os.path.join(folder, n) for n in ("Hubro.ini", "Vantoris.ini", "other.ini"))
        self.write(hubro, HUBRO + "ModuleWait=5000\n")
        self.write(other, SYSTEM, 0o600)
        os.symlink(other, system)
        result = self.carry(folder, hubro, system)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("is not copied to [Net] ModuleWait of %s: cannot read it" % system, result.stderr)
        self.assertEqual(self.read(other), SYSTEM)
        self.assertTrue(os.path.islink(system))


if __name__ == "__main__":
    unittest.main()
