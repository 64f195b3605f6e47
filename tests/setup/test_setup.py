#!/usr/bin/env python3
"""tools/setup.sh against stand-in package tools (dpkg-query, apt-get, sudo, id) on a PATH of
their own, without a controlling terminal; and the README's list of packages against
tools/packages.txt."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SETUP = os.path.join(ROOT, "tools", "setup.sh")
LIST = os.path.join(ROOT, "tools", "packages.txt")


def groups():
    """The list's groups: name -> packages, in order."""
    out, group = {}, None
    with open(LIST) as f:
        for line in f:
            for word in line.split("#", 1)[0].split():
                if word.startswith("["):
                    group = word.strip("[]")
                    out[group] = []
                else:
                    out[group].append(word)
    return out


# The stand-ins, each logging its arguments. dpkg-query reports the packages of the file
# `installed` as installed, apt-get install adds its packages to it (unless the file
# `apt-fails` holds a count of failures still to make), sudo runs its command unless the file
# `sudo-refuses` exists.
FAKES = {
    "dpkg-query": r"""
shift 2
echo "dpkg-query $*" >>"$FAKE/log"
for p in "$@"; do
    found=
    while read -r q; do [ "$q" = "$p" ] && found=1; done <"$FAKE/installed"
    if [ -n "$found" ]; then echo "installed $p"; else echo "not-installed $p"; fi
done
""",
    "apt-get": r"""
echo "apt-get $* DEBIAN_FRONTEND=$DEBIAN_FRONTEND" >>"$FAKE/log"
if [ -f "$FAKE/apt-fails" ]; then
    read -r n <"$FAKE/apt-fails"
    if [ "$n" -gt 0 ]; then echo $((n - 1)) >"$FAKE/apt-fails"; exit 100; fi
fi
install=
for a in "$@"; do
    case $a in install) install=1 ;; -*) ;; *) [ -n "$install" ] && echo "$a" >>"$FAKE/installed" ;; esac
done
exit 0
""",
    "sudo": r"""
echo "sudo $*" >>"$FAKE/log"
[ -f "$FAKE/sudo-refuses" ] && exit 1
[ "$1" = -n ] && shift
exec "$@"
""",
    "id": r"""
echo "$FAKE_UID"
""",
}


class Setup(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="jdsetup.")
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        for tool in ("dirname", "env", "true"):
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))
        self.uid = "0"
        open(os.path.join(self.dir, "installed"), "w").close()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def fake(self, *names):
        for name in names:
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + FAKES[name])
            os.chmod(path, 0o755)

    def have(self, *packages):
        with open(os.path.join(self.dir, "installed"), "a") as f:
            f.writelines(p + "\n" for p in packages)

    def touch(self, name, text=""):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def run_setup(self, *args):
        env = {"PATH": self.bin, "FAKE": self.dir, "FAKE_UID": self.uid}
        # A session of its own: no controlling terminal, so /dev/tty cannot be opened.
        p = subprocess.run([SETUP, *args], env=env, capture_output=True, text=True,
                           start_new_session=True, stdin=subprocess.DEVNULL, timeout=60)
        return p.returncode, p.stderr

    def log(self):
        path = os.path.join(self.dir, "log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def test_all_installed_is_one_query_and_silent(self):
        self.fake("dpkg-query", "apt-get")
        self.have(*groups()["build"], *groups()["test"])
        rc, err = self.run_setup("build", "test")
        self.assertEqual((rc, err), (0, ""))
        log = self.log()
        self.assertEqual(len(log), 1, log)
        # Every package of both groups, each once, in one call.
        asked = log[0].split()[1:]
        self.assertEqual(asked, list(dict.fromkeys(groups()["build"] + groups()["test"])))

    def test_missing_ones_are_installed_as_root_and_named(self):
        self.fake("dpkg-query", "apt-get", "id")
        self.have(*[p for p in groups()["deb"] if p != "lintian"])
        rc, err = self.run_setup("deb")
        self.assertEqual(rc, 0, err)
        self.assertIn("installing lintian", err)
        installs = [l for l in self.log() if l.startswith("apt-get")]
        self.assertEqual(installs, [
            "apt-get -q -o DPkg::Lock::Timeout=300 install -y --no-install-recommends lintian"
            " DEBIAN_FRONTEND=noninteractive"])

    def test_lists_read_again_when_the_install_fails(self):
        self.fake("dpkg-query", "apt-get", "id")
        self.touch("apt-fails", "1")
        rc, err = self.run_setup("fuzz")
        self.assertEqual(rc, 0, err)
        verbs = [l.split()[4] for l in self.log() if l.startswith("apt-get")]
        self.assertEqual(verbs, ["install", "update", "install"])

    def test_through_sudo_without_a_terminal(self):
        self.fake("dpkg-query", "apt-get", "id", "sudo")
        self.uid = "1000"
        rc, err = self.run_setup("fuzz")
        self.assertEqual(rc, 0, err)
        sudo = [l for l in self.log() if l.startswith("sudo")]
        self.assertEqual(sudo[0], "sudo -n true")
        self.assertTrue(sudo[1].startswith("sudo -n env DEBIAN_FRONTEND=noninteractive apt-get"))

    def test_stops_naming_each_missing_package(self):
        # (fakes, uid, files, reason)
        cases = [
            (("dpkg-query",), "0", (), "no apt-get here"),
            (("dpkg-query", "apt-get", "id"), "1000", (), "no sudo"),
            (("dpkg-query", "apt-get", "id", "sudo"), "1000", ("sudo-refuses",),
             "sudo needs a password"),
            (("dpkg-query", "apt-get", "id"), "0", ("apt-fails",), "apt-get could not"),
        ]
        for fakes, uid, files, reason in cases:
            with self.subTest(reason):
                self.tearDown()
                self.setUp()
                self.fake(*fakes)
                self.uid = uid
                for name in files:
                    self.touch(name, "9")
                self.have("clang")
                rc, err = self.run_setup("build", "fuzz")
                self.assertEqual(rc, 1, err)
                lines = err.splitlines()
                self.assertIn(reason, lines[-len(groups()["build"]) - 2])
                self.assertEqual(lines[-len(groups()["build"]) - 1:],
                                 groups()["build"] + ["libclang-rt-dev"])

    def test_optional_peers_are_named_with_the_command_that_adds_them(self):
        self.fake("dpkg-query")
        self.have(*[p for p in groups()["bench"] if p not in ("nnn", "mc")])
        rc, err = self.run_setup("--optional", "bench")
        self.assertEqual(rc, 0, err)
        self.assertEqual(err.splitlines(), [
            "setup: not installed: nnn (`sudo apt-get install nnn` adds it; left out until then)",
            "setup: not installed: mc (`sudo apt-get install mc` adds it; left out until then)"])

    def test_unknown_group_and_no_dpkg(self):
        self.fake("dpkg-query")
        self.assertEqual(self.run_setup("build", "nosuch"),
                         (2, f"setup: no group 'nosuch' in {LIST}\n"))
        os.remove(os.path.join(self.bin, "dpkg-query"))
        rc, err = self.run_setup("build")
        self.assertEqual(rc, 0)
        self.assertIn("no dpkg-query here", err)


class Readme(unittest.TestCase):
    def test_readme_lists_each_group_as_the_list_does(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            rows = re.findall(r"^\| (\w+) \| .* \| ([^|]+) \|$", f.read(), re.M)
        listed = {name: cell.replace("`", "").split() for name, cell in rows}
        for name, packages in groups().items():
            self.assertEqual(listed.get(name), packages, name)


if __name__ == "__main__":
    unittest.main()
