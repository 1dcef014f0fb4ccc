#!/usr/bin/env python3
"""End-to-end tests of the linebeat program.

Each scenario starts its own Xvfb, runs the real linebeat binary in a scratch working directory
and drives it from outside: key presses through xdotool, a window-manager close request, signals,
and screenshots of the whole screen. Every scenario is bounded in time and ends the processes it
started, whatever happens. Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb on this machine).

    run_show.py --linebeat BIN [--capture BIN] [--test-module BIN] [--test-sound BIN]
                [--test-recording BIN]
                [--version V] SCENARIO [ARG]

The session and the checks lie in harness.py, the scenarios in scenarios/ (one file a subject);
a new scenario goes into its subject's file and table, and into CMakeLists.txt's list.
"""

import argparse
import shutil
import sys

from harness import SKIP, run_scenario
from scenarios import NEEDS_NO_X_SERVER, SCENARIOS


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linebeat", required=True, help="the linebeat binary")
    parser.add_argument("--capture", help="the linebeat-capture binary (matches_capture)")
    parser.add_argument("--test-module", help="the linebeat-test-module binary (music scenarios)")
    parser.add_argument("--version", help="the project's version (command_line)")
    parser.add_argument("--test-sound", help="the linebeat-test-sound binary (stream scenarios)")
    parser.add_argument("--test-recording",
                        help="the linebeat-test-recording binary (--react scenarios)")
    parser.add_argument("--source-dir", help="the source tree, whose ./run readme_run runs")
    parser.add_argument("--build-dir", help="the build tree that readme_run has ./run use")
    parser.add_argument("--build-type", help="the build tree's CMAKE_BUILD_TYPE (readme_run)")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("argument", nargs="?", help="the key or signal of the scenario")
    args = parser.parse_args()
    if args.scenario not in NEEDS_NO_X_SERVER and shutil.which("Xvfb") is None:
        print("skipped: Xvfb is not installed", file=sys.stderr)
        return SKIP
    return run_scenario(SCENARIOS[args.scenario], args)


if __name__ == "__main__":
    sys.exit(main())
