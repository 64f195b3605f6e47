#!/usr/bin/env python3
"""The Debian package, as make deb makes it but from a release build of its own (the folder
given): named jd_<version>_<arch>.deb, accepted by lintian, holding the program, its manual
page, the README and the licence, with Depends taken from the binary; unpacked into a scratch
root, the program there starts and its manual page reads.
usage: test_deb.py BUILD_FOLDER"""
import glob
import gzip
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def run(*cmd, **kw):
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=600, **kw)
    if p.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: status {p.returncode}\n{p.stdout}{p.stderr}")
    return p.stdout


def expect(what, got, want):
    if got != want:
        sys.exit(f"{what}: got {got!r}, want {want!r}")


build = os.path.abspath(sys.argv[1])
# The release build is also held to no warnings, which the test build cannot see for it
# (the optimiser's warnings differ).
run("cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
    "-DJD_WERROR=ON")
for old in glob.glob(os.path.join(build, "jd_*.deb")):
    os.remove(old)
run("cmake", "--build", build, "--target", "package", "-j", str(min(os.cpu_count() or 2, 6)))
debs = glob.glob(os.path.join(build, "jd_*.deb"))
expect("packages made", len(debs), 1)
deb = debs[0]

fields = {f: run("dpkg-deb", "-f", deb, f).strip()
          for f in ("Package", "Version", "Architecture", "Depends", "Recommends")}
arch = run("dpkg", "--print-architecture").strip()
expect("file name", os.path.basename(deb), f"jd_{fields['Version']}_{arch}.deb")
expect("Architecture", fields["Architecture"], arch)
depends = sorted(re.sub(r" \(.*\)", "", d.strip()) for d in fields["Depends"].split(","))
expect("Depends", depends, ["libc6", "libtinfo6"])
expect("Recommends", fields["Recommends"], "liblhasa0, libarchive13")

out = subprocess.run(["lintian", "--fail-on", "error", deb], capture_output=True, text=True)
tags = [l for l in out.stdout.splitlines() if re.match(r"[EW]: ", l)]
print("\n".join(tags) or "lintian: no errors nor warnings")
expect("lintian's status", out.returncode, 0)
expect("lintian's errors", [t for t in tags if t.startswith("E: ")], [])

files = sorted(l.split()[-1] for l in run("dpkg-deb", "-c", deb).splitlines()
               if not l.startswith("d"))
expect("files", files, ["./usr/bin/jd", "./usr/share/doc/jd/README.md",
                        "./usr/share/doc/jd/changelog.gz", "./usr/share/doc/jd/copyright",
                        "./usr/share/man/man1/jd.1.gz"])

with tempfile.TemporaryDirectory(prefix="jddeb.") as root:
    run("dpkg", "-x", deb, root)
    expect("jd --version", run(os.path.join(root, "usr/bin/jd"), "--version").split()[:2],
           ["jd", fields["Version"]])
    env = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80", LC_ALL="C.UTF-8")
    page = run("man", "-l", os.path.join(root, "usr/share/man/man1/jd.1.gz"), env=env)
    expect("manual page's heading", page.split("\n", 1)[0].split()[:1], ["JD(1)"])
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION"):
        expect(f"manual page's {section}", f"\n{section}\n" in page, True)
    with open(os.path.join(root, "usr/share/doc/jd/copyright")) as f, \
            open(os.path.join(ROOT, "LICENSE")) as lic:
        expect("copyright", f.read(), lic.read())
    with gzip.open(os.path.join(root, "usr/share/doc/jd/changelog.gz"), "rt") as f:
        expect("changelog's version", f.readline().split()[:2], ["jd", f"({fields['Version']})"])
print("ok:", os.path.basename(deb))
