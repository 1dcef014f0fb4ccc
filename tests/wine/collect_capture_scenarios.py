#!/usr/bin/env python3
"""Collects the events scenarios of the test suite for the Wine capture comparison
(wine.capture_events): runs CTest in BUILD with its linebeat-capture replaced by this script,
which notes every run given --events (the script's text and the options that shape the frames)
and then runs the real program; keeps the runs the real program ended with status 0, one per
distinct script and options, and writes them into tests/wine/capture_scenarios (one NAME.txt per
script, and scenarios.txt: "NAME OPTION..." a line). The real program is put back at the end.

    collect_capture_scenarios.py BUILD [CTEST ARGUMENT...]     e.g. -R 'Capture|React|e2e|web'
"""

import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "capture_scenarios")
# Options that name an output or shape only how it is written, with the number of values each
# takes: the replay writes hash lines alone.
OUTPUTS = {"--png": 1, "--wav": 1, "--events-out": 1, "--video": 1, "--video-format": 1,
           "--size": 1, "--crf": 1, "--lossless": 0, "--jobs": 1, "--hash": 0, "-v": 0,
           "--show-map": 0}
LARGEST_SCRIPT = 64 * 1024  # a script larger than this is left out of the fixture


def wrap(real, log, arguments):
    """As linebeat-capture: runs the real program, then notes the run if it took --events."""
    status = subprocess.call([real, *arguments])
    if "--events" in arguments and status == 0:
        kept, events, i = [], None, 0
        while i < len(arguments):
            word = arguments[i]
            name = word.split("=", 1)[0]
            if word == "--events":
                events = arguments[i + 1]
                i += 2
            elif name in OUTPUTS and "=" not in word:
                i += 1 + OUTPUTS[name]
            else:
                kept.append(word)
                i += 1
        try:
            with open(events, "rb") as f:
                script = f.read()
        except OSError:
            return status
        if len(script) <= LARGEST_SCRIPT:
            with open(log, "a") as f:
                f.write(json.dumps({"script": script.decode("latin-1"), "options": kept}) + "\n")
    return status


def collect(build, ctest_arguments):
    capture = os.path.join(build, "apps", "linebeat-capture")
    real = capture + ".real"
    log = os.path.join(build, "capture-scenarios.log")
    if os.path.exists(log):
        os.remove(log)
    os.rename(capture, real)
    try:
        with open(capture, "w") as f:
            f.write(f"#!/bin/sh\nexec {shlex.quote(sys.executable)} {shlex.quote(__file__)} "
                    f"--wrap {shlex.quote(real)} {shlex.quote(log)} \"$@\"\n")
        os.chmod(capture, 0o755)
        subprocess.call(["ctest", "--test-dir", build, *ctest_arguments])
    finally:
        os.replace(real, capture)
    runs = {}
    with open(log) as f:
        for line in f:
            run = json.loads(line)
            key = hashlib.sha256(line.encode()).hexdigest()[:12]
            runs.setdefault(key, run)
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    names = {}
    lines = []
    for run in sorted(runs.values(), key=lambda r: (r["script"], r["options"])):
        script = run["script"].encode("latin-1")
        name = names.setdefault(script, f"script-{len(names) + 1:03d}")
        with open(os.path.join(OUT, name + ".txt"), "wb") as f:
            f.write(script)
        lines.append(" ".join([name, *map(shlex.quote, run["options"])]))
    with open(os.path.join(OUT, "scenarios.txt"), "w") as f:
        f.write("# The test suite's capture runs with --events, collected by\n"
                "# tests/wine/collect_capture_scenarios.py: NAME (the script NAME.txt) and the\n"
                "# run's options but its outputs; wine.capture_events replays each with --hash.\n")
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} scenarios over {len(names)} scripts in {OUT}")


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "--wrap":
        sys.exit(wrap(sys.argv[2], sys.argv[3], sys.argv[4:]))
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    collect(os.path.abspath(sys.argv[1]), sys.argv[2:])
