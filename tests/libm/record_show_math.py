#!/usr/bin/env python3
"""The math agreement test's runs, over the default track's show (as a module and with --react)
and a recording of the tests' own with --react and --react=live.

`frames`: linebeat-capture, whose effects and sound analysis compute with the seam (musl's
libm), gives the same frame hashes and the same notes as linebeat-capture-glibc, the same program
on glibc's math, as the show computed before the seam.

`table`: linebeat-capture-recording (the seam noting its arguments) runs the same shows, and
linebeat-libm-check writes the arguments with the seam's results as OUT/show-math.table, which
the Windows build of the checker must reproduce under Wine (tests/wine: wine.libm_agrees).

    record_show_math.py --capture BIN --glibc-capture BIN --recording-capture BIN --track BIN
                        --test-recording BIN --check BIN (frames|table) OUT
"""

import argparse
import os
import shutil
import subprocess
import sys

SHOWS = [["--music", "vomak.xm"], ["--music", "vomak.xm", "--react"],
         ["--music", "band.flac", "--react"], ["--music", "band.flac", "--react=live"]]


def run(command, env=None, cwd=None):
    result = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if result.returncode != 0:
        sys.stderr.write(result.stdout.decode()[-4000:] + result.stderr.decode()[-4000:])
        raise SystemExit(f"{' '.join(command)}: exit status {result.returncode}")
    return result.stdout.decode()


def same_frames(args):
    """Every show's hash lines and notes, by the seam and by glibc."""
    differing = []
    for show in SHOWS:
        outputs = []
        for capture in (args.capture, args.glibc_capture):
            hashes = run([capture, *show, "--hash", "--events-out", "notes.txt"], cwd=args.out)
            with open(os.path.join(args.out, "notes.txt")) as f:
                outputs.append((hashes, f.read()))
        (hashes, notes), (glibc_hashes, glibc_notes) = outputs
        print(f"{' '.join(show)}: {hashes.count(chr(10)) - 1} frames, "
              f"{notes.count(chr(10))} note lines")
        if hashes != glibc_hashes:
            first = next(a for a, b in zip(hashes.splitlines(), glibc_hashes.splitlines()) if a != b)
            differing.append(f"{' '.join(show)}: the frames differ from glibc's at {first!r}")
        if notes != glibc_notes:
            differing.append(f"{' '.join(show)}: the notes differ from glibc's")
    for line in differing:
        print(line)
    return 1 if differing else 0


def table(args):
    """The table of the arguments the shows passed and the seam's results."""
    record = os.path.join(args.out, "show-math.record")
    env = dict(os.environ, LINEBEAT_LIBM_RECORD=record)
    for show in SHOWS:
        run([args.recording_capture, *show, "--hash"], env=env, cwd=args.out)
    out_table = os.path.join(args.out, "show-math.table")
    print(run([args.check, "--table", record, out_table]), end="")
    print(run([args.check, out_table]), end="")
    os.remove(record)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("--capture", "--glibc-capture", "--recording-capture", "--track",
                 "--test-recording", "--check"):
        parser.add_argument(name, required=True)
    parser.add_argument("what", choices=["frames", "table"])
    parser.add_argument("out")
    args = parser.parse_args()
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    run([args.track, os.path.join(args.out, "vomak.xm")])
    run([args.test_recording, os.path.join(args.out, "band.flac"), "20"])
    return same_frames(args) if args.what == "frames" else table(args)


if __name__ == "__main__":
    sys.exit(main())
