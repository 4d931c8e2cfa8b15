#!/usr/bin/env python3
"""The release records and the install test's file-list step, on small packages made here
(a few files each) against the records kept in debian/released/ or records made here."""

import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RELEASED = os.path.join(ROOT, "debian", "released")
NAMES = ("vantor-common", "vantor-engine", "vantor-desktop")
ENGINECTL = ("/usr/bin/enginectl", "/usr/lib/vantor/enginectl", "/usr/share/man/man1/enginectl.1.gz")
COMMIT = "7dfb8ec3a3b6a472867299fa7c27749d5564208b"
TAKES_OVER_1_0_0 = "vantor-engine (<< 1.0.1)"


def layout(enginectl_in, fields=None):
    """Each package's files (enginectl's three in ENGINECTL_IN, one file of its own in
    each) and its relation fields."""
    files = {
        "vantor-common": ["/usr/lib/vantor/lang.lan"],
        "vantor-engine": ["/usr/lib/vantor/engine"],
        "vantor-desktop": ["/usr/lib/vantor/Vistra2"],
    }
    files[enginectl_in] += list(ENGINECTL)
    return files, fields or {}


def record(version, lines, first=None):
    head = first if first is not None else f"# vantor {version} at commit {COMMIT}: test record"
    return "\n".join([head] + [f"{p} {path}" for p, path in lines]) + "\n"


def changelog(*versions):
    return "".join(
        f"vantor ({v}) bookworm; urgency=medium\n\n  * Entry.\n\n"
        f" -- Vantor developers <developers@vantor.example>  Mon, 14 Dec 2026 03:00:00 +0000\n\n"
        for v in versions)


# The two records of 1.0.0 kept in debian/released (7dfb8ec's: enginectl in vantor-common;
# ef717ec's: in vantor-engine).
KEPT_1_0_0 = None

ENGINECTL_IN_ENGINE = [("vantor-engine", p) for p in ENGINECTL]
ENGINECTL_IN_COMMON = [("vantor-common", p) for p in ENGINECTL]

# (what, version built, layout, records {name: text} or KEPT_1_0_0, changelog, passes,
#  texts its output holds)
CASES = [
    ("today's packages against both 1.0.0 layouts", "1.0.1",
     layout("vantor-common", {"vantor-common": {"Breaks": TAKES_OVER_1_0_0, "Replaces": TAKES_OVER_1_0_0}}),
     KEPT_1_0_0, changelog("1.0.1", "1.0.0"), True,
     ["/usr/lib/vantor/enginectl: vantor-engine 1.0.0 (1.0.0_ef717ec.files), now vantor-common 1.0.1"]),
    ("enginectl moved on to vantor-desktop, taking it over from vantor-engine only", "1.0.1",
     layout("vantor-desktop", {"vantor-desktop": {"Breaks": TAKES_OVER_1_0_0, "Replaces": TAKES_OVER_1_0_0}}),
     KEPT_1_0_0, changelog("1.0.1", "1.0.0"), False,
     ["/usr/lib/vantor/enginectl: vantor-common 1.0.0 (1.0.0.files), now vantor-desktop 1.0.1",
      "vantor-desktop's Breaks does not cover vantor-common 1.0.0",
      "vantor-desktop's Replaces does not cover vantor-common 1.0.0"]),
    ("enginectl moved on to vantor-desktop, taking it over from both", "1.0.1",
     layout("vantor-desktop", {"vantor-desktop": {
         "Breaks": "vantor-engine (<< 1.0.1), vantor-common (<< 1.0.1)",
         "Replaces": "vantor-engine (<< 1.0.1), vantor-common (<< 1.0.1)"}}),
     KEPT_1_0_0, changelog("1.0.1", "1.0.0"), True, []),
    ("a recorded version built in another layout", "1.0.0", layout("vantor-common"),
     KEPT_1_0_0, changelog("1.0.0"), False,
     ["/usr/bin/enginectl: in vantor-common in this build of 1.0.0, in vantor-engine in 1.0.0_ef717ec.files"]),
    ("a released version without a record", "1.0.2",
     layout("vantor-common", {"vantor-common": {"Breaks": TAKES_OVER_1_0_0, "Replaces": TAKES_OVER_1_0_0}}),
     KEPT_1_0_0, changelog("1.0.2", "1.0.1", "1.0.0"), False,
     ["1.0.1, released by the changelog, has no record"]),
    ("a released version with a labelled record only", "1.0.1",
     layout("vantor-common", {"vantor-common": {"Breaks": TAKES_OVER_1_0_0, "Replaces": TAKES_OVER_1_0_0}}),
     {"1.0.0_early": record("1.0.0", ENGINECTL_IN_ENGINE)}, changelog("1.0.1", "1.0.0"), True, []),
    ("one changelog entry and no record", "1.0.0", layout("vantor-common"), {}, changelog("1.0.0"), True, []),
    ("a record whose first line names no commit", "1.0.1", layout("vantor-common"),
     {"1.0.1": record("1.0.1", ENGINECTL_IN_COMMON, first="# the files of 1.0.1")},
     changelog("1.0.1"), False, ["1.0.1.files: its first line names no commit"]),
    ("a record whose first line is of another version", "1.0.1", layout("vantor-common"),
     {"1.0.1": record("1.0.0", ENGINECTL_IN_COMMON)},
     changelog("1.0.1"), False, ["1.0.1.files: its first line is of version 1.0.0, its name of 1.0.1"]),
]


def run(script, env, cwd=None):
    return subprocess.run(["bash", "-c", script], env=env, cwd=cwd, capture_output=True, text=True)


class ReleaseRecords(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="release-records.")
        self.addCleanup(shutil.rmtree, self.work)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path)
        return path

    def packages(self, version, files, fields):
        out = self.folder("packages")
        for name in NAMES:
            tree = os.path.join(self.work, "tree", name)
            os.makedirs(os.path.join(tree, "DEBIAN"))
            control = [f"Package: {name}", f"Version: {version}", "Architecture: amd64",
                       "Maintainer: Vantor developers <developers@vantor.example>"]
            control += [f"{k}: {v}" for k, v in fields.get(name, {}).items()]
            control += ["Description: test package", ""]
            with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
                f.write("\n".join(control))
            for path in files[name]:
                os.makedirs(os.path.dirname(tree + path), exist_ok=True)
                open(tree + path, "w").close()
            subprocess.run(["dpkg-deb", "-Znone", "--root-owner-group", "-b", tree,
                            os.path.join(out, f"{name}_{version}_amd64.deb")], check=True, capture_output=True)
        return out

    def check(self, version, out, records, log):
        released = self.folder("released")
        if records is KEPT_1_0_0:
            for name in ("1.0.0", "1.0.0_ef717ec"):
                shutil.copy(os.path.join(RELEASED, name + ".files"), released)
        else:
            for name, text in records.items():
                with open(os.path.join(released, name + ".files"), "w") as f:
                    f.write(text)
        changelog_file = os.path.join(self.work, "changelog")
        with open(changelog_file, "w") as f:
            f.write(log)
        env = dict(os.environ, VANTOR_ROOT=ROOT, out=out, version=version, state=self.folder("state"),
                   released=released, changelog=changelog_file)
        return run('set -euo pipefail; names=(vantor-common vantor-engine vantor-desktop)\n'
                   'source "$VANTOR_ROOT/scripts/package_check_release.sh"\n'
                   'moves_since_releases', env)

    def test_file_list_step(self):
        for what, version, (files, fields), records, log, passes, texts in CASES:
            with self.subTest(what):
                self.setUp()
                result = self.check(version, self.packages(version, files, fields), records, log)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode == 0, passes, output)
                for text in texts:
                    self.assertIn(text, output)

    def test_the_last_release_has_a_layout_for_each_of_its_records(self):
        released = self.folder("released")
        for name in ("0.9", "1.0.0", "1.0.0_early", "0.9_x"):
            open(os.path.join(released, name + ".files"), "w").close()
        env = dict(os.environ, VANTOR_ROOT=ROOT, released=released)
        result = run('set -euo pipefail; source "$VANTOR_ROOT/scripts/package_check_release.sh"\n'
                     'last_release; release_layouts', env)
        lines = result.stdout.split()
        self.assertEqual(lines[0], "1.0.0", result.stderr)
        self.assertEqual(sorted(lines[1:]), ["1.0.0", "1.0.0_early"])

    def test_a_record_made_by_release_files_names_its_commit(self):
        files, _ = layout("vantor-common")
        repository = self.folder("repository")
        git = ["git", "-C", repository, "-c", "user.name=t", "-c", "user.email=t@example"]
        subprocess.run(git[:3] + ["init", "-q"], check=True)
        open(os.path.join(repository, "tracked"), "w").close()
        subprocess.run(git + ["add", "tracked"], check=True)
        subprocess.run(git + ["commit", "-qm", "release"], check=True)
        commit = subprocess.run(git[:3] + ["rev-parse", "HEAD"], capture_output=True, text=True).stdout.strip()
        out = self.packages("1.0.1", files, {})
        inside = os.path.join(repository, "build", "packages")
        shutil.copytree(out, inside)

        def made(folder):
            name = os.path.join(self.work, "record.files")
            listed = run(f'"{ROOT}/scripts/release_files.sh" "{folder}" 1.0.1 > "{name}"', dict(os.environ))
            self.assertEqual(listed.returncode, 0, listed.stderr)
            with open(name) as f:
                first = f.readline()
            os.rename(name, os.path.join(self.work, "1.0.1.files"))
            taken = run(f'source "{ROOT}/scripts/package_check_release.sh"; record_made "{self.work}/1.0.1.files"',
                        dict(os.environ, VANTOR_ROOT=ROOT))
            return first, taken.returncode == 0

        # (what, folder, before, first line's start, taken)
        rows = [
            ("built at a commit", inside, None, f"# vantor 1.0.1 at commit {commit}:", True),
            ("built from changes", inside, "changed", f"# vantor 1.0.1 at commit {commit} with changes not committed:",
             False),
            ("outside a git work tree", out, None, "# vantor 1.0.1 at no commit", False),
        ]
        for what, folder, change, start, taken in rows:
            with self.subTest(what):
                if change:
                    with open(os.path.join(repository, "tracked"), "w") as f:
                        f.write(change)
                first, was_taken = made(folder)
                self.assertTrue(first.startswith(start), first)
                self.assertEqual(was_taken, taken, first)
        with open(os.path.join(self.work, "1.0.1.files")) as f:
            listed = f.read().splitlines()[1:]
        self.assertEqual(listed, sorted(listed, key=lambda line: line.split(" ", 1)[1]))
        self.assertIn("vantor-common /usr/lib/vantor/enginectl", listed)


if __name__ == "__main__":
    unittest.main()
