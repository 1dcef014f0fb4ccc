#!/usr/bin/env python3
"""The Debian package, as a user gets it: built by cpack from this build, unpacked into an empty
root (dpkg-deb -x), and run from there.

Checks: lintian reports no error; the desktop entry validates; every manual page formats; the
unpacked programs print their version, and linebeat-capture renders the installed default track
to the same hashes as the build tree's; under Xvfb, the unpacked linebeat started in an empty
folder plays the installed default track (its sound recorded through SDL's disk audio driver),
while in a folder that holds a vomak.xm it opens that one. Exit status: 0 passed, 1 failed.

    package_test.py --build DIR --scratch DIR
"""

import argparse
import array
import glob
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_server import start_xvfb  # noqa: E402

PROGRAMS = ["linebeat", "linebeat-capture", "linebeat-track"]
INTRO_SECONDS = 5


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


def build_package(build, scratch):
    out = os.path.join(scratch, "package")
    made = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B",
                out])
    check(made.returncode == 0, f"cpack failed: {made.stdout[-2000:]}{made.stderr[-2000:]}")
    debs = glob.glob(os.path.join(out, "linebeat_*_*.deb"))
    check(len(debs) == 1, f"cpack made {debs!r}, not one linebeat_VERSION_ARCH.deb")
    return debs[0]


def check_lintian(deb, scratch):
    # lintian leaves a temporary file of its own behind: it gets a TMPDIR inside the scratch
    # folder, which the test removes.
    tmp = os.path.join(scratch, "lintian-tmp")
    os.makedirs(tmp)
    report = run(["lintian", "--no-tag-display-limit", deb], env=dict(os.environ, TMPDIR=tmp))
    errors = [line for line in report.stdout.splitlines() if line.startswith("E:")]
    check(not errors, "lintian reports errors:\n" + "\n".join(errors))


def check_files(root):
    desktop = os.path.join(root, "usr/share/applications/linebeat.desktop")
    valid = run(["desktop-file-validate", desktop])
    check(valid.returncode == 0 and not valid.stdout.strip(),
          f"desktop-file-validate: {valid.stdout}{valid.stderr}")
    for program in PROGRAMS:
        page = os.path.join(root, f"usr/share/man/man1/{program}.1.gz")
        shown = run(["man", "-l", page], env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
        check(shown.returncode == 0 and "NAME" in shown.stdout and program in shown.stdout,
              f"man -l {page}: status {shown.returncode}: {shown.stderr[-500:]!r}")
        for completion in (f"usr/share/bash-completion/completions/{program}",
                           f"usr/share/zsh/vendor-completions/_{program}"):
            check(os.path.isfile(os.path.join(root, completion)), f"no {completion}")
    for size in (16, 32, 48, 256):
        check(os.path.isfile(os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/"
                                                "linebeat.png")), f"no {size}x{size} icon")
    check(os.path.isfile(os.path.join(root, "usr/share/icons/hicolor/scalable/apps/linebeat.svg")),
          "no scalable icon")


def check_programs(root, build, scratch):
    version = run([os.path.join(root, "usr/bin/linebeat"), "--version"])
    check(version.returncode == 0 and version.stdout.startswith("linebeat "),
          f"linebeat --version: {version.returncode} {version.stdout!r} {version.stderr!r}")
    track = os.path.join(root, "usr/share/linebeat/vomak.xm")
    hashes = []
    for capture in (os.path.join(root, "usr/bin/linebeat-capture"),
                    os.path.join(build, "apps/linebeat-capture")):
        rendered = run([capture, "--music", track, "--frames", "300", "--hash"], cwd=scratch)
        check(rendered.returncode == 0 and rendered.stdout.count("\n") == 301,
              f"{capture} --hash: {rendered.returncode} {rendered.stderr[-500:]!r}")
        hashes.append(rendered.stdout)
    check(hashes[0] == hashes[1], "the installed capture's hashes differ from the build tree's")


def show_from(root, folder, display, seconds):
    """Runs the unpacked linebeat in folder for seconds, then SIGTERM: (status, stderr, the
    largest sample it played)."""
    sound = os.path.join(folder, os.pardir, os.path.basename(folder) + ".raw")
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound,
               LINEBEAT_MESSAGE_BOX="stderr")
    show = subprocess.Popen([os.path.join(root, "usr/bin/linebeat"), "--window"], cwd=folder,
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    time.sleep(seconds)
    show.send_signal(signal.SIGTERM)
    try:
        _, stderr = show.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        show.kill()
        raise Failure("linebeat did not end within 10 s of SIGTERM")
    samples = array.array("h")
    if os.path.exists(sound):
        with open(sound, "rb") as f:
            data = f.read()
        samples.frombytes(data[:len(data) // 2 * 2])
    loudest = max((abs(s) for s in samples), default=0)
    return show.returncode, stderr, loudest


def check_default_track(root, scratch):
    try:
        xvfb, display = start_xvfb(800, 600)
    except RuntimeError as error:
        raise Failure(str(error))
    try:
        # An empty folder, as from a desktop menu: the installed track plays after the intro.
        empty = os.path.join(scratch, "empty")
        os.makedirs(empty)
        status, stderr, loudest = show_from(root, empty, display, INTRO_SECONDS + 3)
        check(status == 0, f"from an empty folder: status {status}, {stderr!r}")
        check("cannot be played" not in stderr, f"from an empty folder: {stderr!r}")
        check(loudest > 1000, f"from an empty folder the show played no sound ({loudest})")
        # A folder with its own vomak.xm: that file is the music, here one that cannot play.
        own = os.path.join(scratch, "own")
        os.makedirs(own)
        with open(os.path.join(own, "vomak.xm"), "w") as f:
            f.write("not a module\n")
        status, stderr, loudest = show_from(root, own, display, INTRO_SECONDS + 1.5)
        check(status == 0 and "vomak.xm" in stderr and loudest == 0,
              f"with its own vomak.xm: status {status}, sound {loudest}, {stderr!r}")
    finally:
        xvfb.terminate()
        xvfb.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    try:
        deb = build_package(args.build, args.scratch)
        check_lintian(deb, args.scratch)
        root = os.path.join(args.scratch, "root")
        unpacked = run(["dpkg-deb", "-x", deb, root])
        check(unpacked.returncode == 0, f"dpkg-deb -x: {unpacked.stderr!r}")
        check_files(root)
        check_programs(root, args.build, args.scratch)
        check_default_track(root, args.scratch)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(args.scratch, ignore_errors=True)
    print(f"passed: {os.path.basename(deb)} installs, validates and runs from an unpacked root")
    return 0


if __name__ == "__main__":
    sys.exit(main())
