#!/usr/bin/env python3
"""The install sets of scripts/install-deps and the build that ./run makes with the run set.

scripts/install-deps runs with stand-ins for dpkg-query (every package missing) and apt-get
(records what it is asked to install), so nothing is installed. Then the project is configured as
if GoogleTest and Google Benchmark were missing: the three programs are still there to build.
Exit status: 0 passed, 1 failed.

    install_sets_test.py --source DIR --scratch DIR --cmake CMAKE [--libxmp PREFIX]
"""

import argparse
import os
import shutil
import subprocess
import sys

# What a user who only watches the show must not get (the Debian package names, as prefixes).
TEST_ONLY = ["wine", "g++-mingw-w64", "clang", "libclang", "valgrind", "libgtest", "libgmock",
             "libbenchmark", "xvfb", "xdotool", "imagemagick"]
PROGRAMS = ["linebeat", "linebeat-capture", "linebeat-track"]


def fail(message):
    print(f"FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def packages_of(source, scratch, set_name):
    """The packages install-deps asks apt-get for, given that none is installed."""
    bin_dir = os.path.join(scratch, "bin")
    record = os.path.join(scratch, "apt-get.args")
    os.makedirs(bin_dir, exist_ok=True)
    stand_ins = {
        "dpkg-query": "#!/bin/sh\nexit 1\n",
        "apt-get": f"#!/bin/sh\necho \"$@\" >>'{record}'\n",
        "sudo": "#!/bin/sh\nexec \"$@\"\n",
    }
    for name, text in stand_ins.items():
        path = os.path.join(bin_dir, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    if os.path.exists(record):
        os.remove(record)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
    result = subprocess.run([os.path.join(source, "scripts", "install-deps"), set_name],
                            env=env, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        fail(f"install-deps {set_name}: status {result.returncode}: {result.stderr!r}")
    with open(record) as f:
        calls = f.read().splitlines()
    install = [line.split() for line in calls if line.split()[:1] == ["install"]]
    if len(install) != 1:
        fail(f"install-deps {set_name} called apt-get as {calls!r}")
    return [word for word in install[0] if not word.startswith("-") and word != "install"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--libxmp", help="a libxmp built already, which the build may reuse")
    args = parser.parse_args()
    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    try:
        run_set = packages_of(args.source, args.scratch, "run")
        test_set = packages_of(args.source, args.scratch, "test")
        unwanted = [p for p in run_set if any(p.startswith(t) for t in TEST_ONLY)]
        if unwanted:
            fail(f"the run set installs test or cross-build tools: {unwanted!r}")
        missing = [t for t in TEST_ONLY if not any(p.startswith(t) for p in test_set)]
        if missing:
            fail(f"the test set lacks {missing!r}")
        if not set(run_set) <= set(test_set):
            fail(f"the test set lacks part of the run set: {set(run_set) - set(test_set)!r}")
        usage = subprocess.run([os.path.join(args.source, "scripts", "install-deps")],
                               capture_output=True, text=True, timeout=60)
        if usage.returncode != 2 or "usage:" not in usage.stderr:
            fail(f"install-deps without a set: status {usage.returncode}, {usage.stderr!r}")

        build = os.path.join(args.scratch, "build")
        configure = subprocess.run(
            [args.cmake, "-S", args.source, "-B", build, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
             "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
             *([f"-DLINEBEAT_LIBXMP_PREFIX={args.libxmp}"] if args.libxmp else [])],
            capture_output=True, text=True, timeout=90)
        if configure.returncode != 0:
            fail(f"the build does not configure without the test libraries: "
                 f"{configure.stderr[-2000:]!r}")
        targets = subprocess.run([args.cmake, "--build", build, "--target", "help"],
                                 capture_output=True, text=True, timeout=60).stdout
        names = {line.split()[-1] for line in targets.splitlines() if line.startswith("...")}
        absent = [p for p in PROGRAMS if p not in names]
        if absent:
            fail(f"without the test libraries the build has no {absent!r}")
    finally:
        shutil.rmtree(args.scratch, ignore_errors=True)
    print("passed: the run set holds no test tools; the programs build without them")


if __name__ == "__main__":
    main()
