"""The command line and the start: options, a FILE that is not there, no display, and the
README's ./run."""

import os
import subprocess
import tempfile
import time

from harness import (Failure, Session, Skipped, check, check_logo_near_centre,
                     die_with_parent)

NEEDS_NO_X_SERVER = {"no_display", "command_line"}


def free_display_number():
    """An X display number that no server holds here."""
    for number in range(90, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and \
                not os.path.exists(f"/tmp/.X{number}-lock"):
            return number
    raise Failure("no free X display number")


def scenario_no_display(args):
    """Without a display the show says why in one line, at once, and ends with status 3; it does
    not run unseen. Both ways: no DISPLAY at all, and a DISPLAY where no X server answers."""
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    base["LINEBEAT_MESSAGE_BOX"] = "stderr"
    number = free_display_number()
    cases = [
        ({}, "linebeat: no display to open a window on: DISPLAY is not set (nor WAYLAND_DISPLAY)"),
        ({"DISPLAY": f":{number}"},
         f"linebeat: no display to open a window on: no X server answers at DISPLAY=:{number}"),
    ]
    with tempfile.TemporaryDirectory(prefix="linebeat-e2e-") as workdir:
        for extra, expected in cases:
            try:
                result = subprocess.run([args.linebeat], cwd=workdir, env={**base, **extra},
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, timeout=10,
                                        preexec_fn=die_with_parent)
            except subprocess.TimeoutExpired:
                raise Failure(f"the show ran on for 10 s without a display ({extra!r})")
            lines = result.stderr.decode(errors="replace").splitlines()
            check(lines == [expected], f"standard error {lines!r}, not [{expected!r}]")
            check(result.returncode == 3, f"exit status {result.returncode}, not 3 ({extra!r})")
        check(not os.listdir(workdir), "the show wrote into its working directory")


AV_OFFSET_RANGE = "is not a whole number of milliseconds from -1000 to 1000"


def scenario_command_line(args):
    """--help and --version print and exit 0, an unknown option gives one line of error, the
    usage and status 2, and so does a FILE that does not exist (one line): none of them opens a
    display or plays anything."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    usage = "usage: linebeat [OPTION]... [FILE]..."
    cases = [
        # arguments, status, what standard output starts with, standard error's lines
        (["--help"], 0, usage + "\n", []),
        (["-h", "song.it"], 0, usage + "\n", []),
        (["--version"], 0, f"linebeat {args.version}\n", []),
        (["--bogus"], 2, "", ["linebeat: unknown option '--bogus'", usage]),
        (["song.it", "-w"], 2, "", ["linebeat: unknown option '-w'", usage]),
        # --listen's SOURCE is the argument after it; it plays no FILE.
        (["--listen", "mic", "a.xm"], 2, "", ["linebeat: --listen plays no FILE: 'a.xm'", usage]),
        (["a.xm", "--listen", "--window"], 2, "",
         ["linebeat: --listen plays no FILE: 'a.xm'", usage]),
        (["--listen", "--react"], 2, "",
         ["linebeat: --listen and --react exclude each other (live sound is always heard)",
          usage]),
        # A FILE that is not there, or a folder with no music, is a typo: one line, status 2,
        # before any display is looked for (which would give 3 here).
        (["missing.xm"], 2, "", ["linebeat: missing.xm: No such file or directory"]),
        (["--loop", "a.xm", "b.xm"], 2, "", ["linebeat: a.xm: No such file or directory"]),
        (["."], 2, "", ["linebeat: .: no music file in this folder"]),
        (["--av-offset", "-40", "--help"], 0, usage + "\n", []),
        (["song.xm", "--av-offset"], 2, "", ["linebeat: --av-offset needs a value", usage]),
        (["--av-offset", "ten"], 2, "", [f"linebeat: --av-offset: 'ten' {AV_OFFSET_RANGE}", usage]),
        (["--av-offset", "1001"], 2, "",
         [f"linebeat: --av-offset: '1001' {AV_OFFSET_RANGE}", usage]),
        (["--av-offset", "12ms"], 2, "",
         [f"linebeat: --av-offset: '12ms' {AV_OFFSET_RANGE}", usage]),
    ]
    with tempfile.TemporaryDirectory(prefix="linebeat-e2e-") as workdir:
        for arguments, status, out_start, err_lines in cases:
            try:
                result = subprocess.run([args.linebeat, *arguments], cwd=workdir, env=env,
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=10, preexec_fn=die_with_parent)
            except subprocess.TimeoutExpired:
                raise Failure(f"linebeat {' '.join(arguments)} ran on for 10 s")
            out = result.stdout.decode(errors="replace")
            err = [line.split("  (")[0] for line in
                   result.stderr.decode(errors="replace").splitlines()]
            what = f"linebeat {' '.join(arguments)}"
            check(result.returncode == status,
                  f"{what}: status {result.returncode}, not {status}: {err!r}")
            check(out.startswith(out_start), f"{what}: standard output {out[:200]!r}")
            check(err == err_lines, f"{what}: standard error {err!r}, not {err_lines!r}")
        check(not os.listdir(workdir), "linebeat wrote into its working directory")


def scenario_readme_run(args):
    """The README's first command, ./run, on a desktop: it checks what it needs, builds (nothing,
    in an up-to-date tree), writes the default track into the show's folder and starts the show
    there, which plays the track with sound after the intro; Escape ends it with 0, and so does
    ./run. It runs on this build tree, so only where ./run would use it as it is: a folder inside
    the source tree, configured as ./run configures it."""
    build = os.path.relpath(args.build_dir, args.source_dir)
    if build.startswith(os.pardir):
        raise Skipped(f"the build directory {args.build_dir} lies outside the source tree")
    if args.build_type != "RelWithDebInfo":
        raise Skipped(f"./run would build this {args.build_type} tree again as RelWithDebInfo")
    with Session.with_sound(args) as session:
        session.start_show(command=os.path.join(args.source_dir, "run"),
                           extra_env={"LINEBEAT_BUILD_DIR": build,
                                      "LINEBEAT_SHOW_DIR": session.workdir})
        track = os.path.join(session.workdir, "vomak.xm")
        deadline = time.monotonic() + 120  # its checks, and CMake's look at the tree
        while not (os.path.exists(track) and os.path.getsize(track) > 0):
            session.check_running("before it wrote the default track")
            check(time.monotonic() < deadline, "./run wrote no default track in 120 s")
            time.sleep(0.1)
        session.wait_for_logo()
        check_logo_near_centre(session.shot_at(0.5), "0.5 s into ./run's intro")
        session.shot_at(7.0)
        session.check_running("during the default track")
        session.key("Escape")
        pressed = time.monotonic()
        status = session.wait_for_exit(session.EXIT_SECONDS, "after Escape in the show")
        check(status == 0, f"./run ended with {status} after Escape, not 0: "
                           f"{session.stderr_text()!r}")
        with open(track, "rb") as f:
            check(f.read(17) == b"Extended Module: ", "./run's default track is no XM module")
        check(sorted(os.listdir(session.workdir)) == ["vomak.xm"],
              "the show wrote into its folder")
        check("Starting the show" in session.stderr_text(), "./run did not say it starts it")
        session.check_sound_stopped_at(pressed)


SCENARIOS = {
    "no_display": scenario_no_display,
    "command_line": scenario_command_line,
    "readme_run": scenario_readme_run,
}
