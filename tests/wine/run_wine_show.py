#!/usr/bin/env python3
"""End-to-end tests of linebeat.exe, the Windows program, under Wine.

`prepare` makes a fresh 64-bit Wine prefix once per test run (a CTest fixture); each scenario
copies it, starts its own wineserver on the copy, its own Xvfb of exactly 640 x 480 (Wine cannot
change Xvfb's resolution, so the show's display mode is the screen's) and, for the music, its own
PulseAudio daemon with a null sink; then it runs `wine linebeat.exe` in a scratch working
directory and drives it from outside with key presses and screenshots. Every scenario is bounded
in time and ends every process it started. Exit status: 0 passed, 1 failed, 77 skipped.

    run_wine_show.py --exe EXE --prefix DIR prepare
    run_wine_show.py --exe EXE --prefix DIR [--capture BIN] [--test-module BIN] SCENARIO [ARG]

The capture scenarios run linebeat-capture.exe (--capture-exe) as a console program, without a
display, beside the Linux capture tool (--capture).
"""

import argparse
import os
import shlex
import shutil
import signal
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402  (the Linux end-to-end harness: X server, screenshots, checks)
from harness import Failure, PulseDaemon, check, die_with_parent, end_process  # noqa: E402
from scenarios import intro, music, player_keys  # noqa: E402  (the scenarios both share)

SKIP = 77
EXIT_NO_WINDOW = 3  # the main window could not be created
EXIT_DISPLAY_FAILED = 4  # a display set-up step failed
EXIT_FATAL = 7  # FatalExit: the sound device could not be initialised
TITLE = "linebeat"  # the window's title and every message box's caption
SOUND_MIN = 1000  # a sample at least this loud counts as sound
FIRST_FRAME_SECONDS = 60  # Wine's first start in a fresh prefix is slow on a busy machine

# Wine's settings for these tests: 64-bit, quiet, no Mono or Gecko installers; the software
# OpenGL behind DirectDraw on two threads, as several shows run side by side.
WINE_ENV = {"WINEARCH": "win64", "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "LP_NUM_THREADS": "2"}
# DirectDraw through Wine's OpenGL renderer: its GDI renderer (Wine 8) now and then reads a
# surface's freed memory while presenting and crashes the show, more often on a busy machine.
# Windows that no window manager handles (otherwise DestroyWindow waits for one). A crash ends
# the program at once instead of opening a dialog that waits.
REGISTRY = [
    ("HKCU\\Software\\Wine\\Direct3D", "renderer", "REG_SZ", "gl"),
    ("HKCU\\Software\\Wine\\X11 Driver", "Managed", "REG_SZ", "N"),
    ("HKCU\\Software\\Wine\\WineDbg", "ShowCrashDialog", "REG_DWORD", "0"),
]


def wine_environment(prefix, extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "PULSE_SERVER")}
    # The wineserver makes the folder of its socket in TMPDIR and leaves it there: one beside the
    # prefix goes with the prefix's scratch folder.
    temp = prefix + "-tmp"
    os.makedirs(temp, exist_ok=True)
    env.update(WINE_ENV, WINEPREFIX=prefix, TMPDIR=temp)
    # No sound server unless a scenario starts one: a missing socket means no sound device.
    env["PULSE_SERVER"] = "unix:" + os.path.join(prefix, "no-sound-server")
    env.update(extra or {})
    return env


def run_bounded(command, env, seconds, what):
    try:
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=seconds,
                              preexec_fn=die_with_parent)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} did not finish within {seconds} s")


def prepare_prefix(prefix):
    """A fresh prefix with the tests' registry settings, its wineserver ended."""
    for folder in (prefix, prefix + "-tmp"):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.dirname(prefix) or ".", exist_ok=True)
    env = wine_environment(prefix)
    try:
        result = run_bounded(["wine", "wineboot", "-i"], env, 180, "wineboot")
        check(result.returncode == 0, f"wineboot failed: {result.stderr[-2000:]!r}")
        for key, name, kind, value in REGISTRY:
            result = run_bounded(["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value,
                                  "/f"], env, 60, "wine reg add")
            check(result.returncode == 0, f"wine reg add {key} failed: {result.stderr!r}")
        # The registry is written to the prefix when its wineserver ends.
        run_bounded(["wineserver", "-w"], env, 60, "wineserver -w")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL, timeout=30)
    check(os.path.exists(os.path.join(prefix, "system.reg")), "the prefix was not made")


class WineSession(harness.Session):
    """One copied prefix and its wineserver, one Xvfb, optionally one PulseAudio, the show."""

    # Wine starts and ends processes more slowly, and its sound server starts to record late.
    EXIT_SECONDS = 10
    MUSIC_END_SECONDS = 20
    MUSIC_END_LATEST = 14.0
    SOUND_LEAST = 2.0

    @classmethod
    def with_sound(cls, args):
        """A session whose sound is recorded: a PulseAudio daemon with a null sink."""
        return cls(args, sound=True)

    @classmethod
    def letterboxed(cls, args):
        """Wine cannot change Xvfb's resolution: the screen is the frame's size, with no bars."""
        return cls(args)

    def __init__(self, args, depth=24, sound=False, x_server=True, width=640, height=480):
        super().__init__(args, width=width, height=height, depth=depth)
        self.x_server = x_server
        self.with_sound = sound
        self.prefix = os.path.join(self.scratch, "prefix")
        self.wineserver = None
        self.pulse = None  # the PulseDaemon
        self.recorder = None  # parec, recording what the null sink plays
        self.recording = os.path.join(self.scratch, "sound.raw")

    def __enter__(self):
        try:
            shutil.copytree(self.args.prefix, self.prefix, symlinks=True)
            if self.x_server:
                self.start_xvfb()
            if self.with_sound:
                self.start_pulse()
            # A wineserver of this prefix alone, kept running until the end.
            self.wineserver = subprocess.Popen(
                ["wineserver", "-f", "-p"], env=wine_environment(self.prefix),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
            self.wait_for_wineserver()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if exc[0] is not None and self.show is not None:
            print(f"the show's standard error:\n{self.stderr_text()[-4000:]}", file=sys.stderr)
        # wineserver -k ends every Wine process of the prefix, the show included.
        if self.wineserver is not None:
            subprocess.run(["wineserver", "-k"], env=wine_environment(self.prefix),
                           stderr=subprocess.DEVNULL, timeout=30)
        for process in (self.show, self.wineserver, self.recorder):
            end_process(process, 5)
        if self.pulse is not None:
            self.pulse.stop()
        return super().__exit__(*exc)

    def wait_for_wineserver(self):
        """Until the wineserver listens, so that Wine does not start another one of its own. It
        works in the folder of its socket."""
        socket = f"/proc/{self.wineserver.pid}/cwd/socket"
        deadline = time.monotonic() + 20
        while not os.path.exists(socket):
            check(time.monotonic() < deadline and self.wineserver.poll() is None,
                  "the wineserver did not start")
            time.sleep(0.02)

    def start_pulse(self):
        """A PulseAudio daemon of this session's own with one null sink, for Wine's sound, and
        parec recording what the sink plays. Both keep their cookie and runtime files in the
        test's own HOME and XDG_RUNTIME_DIR (tests/support/own-home)."""
        try:
            self.pulse = PulseDaemon(self.scratch, preexec_fn=die_with_parent,
                                     more=["module-always-sink"])
        except RuntimeError as error:
            raise Failure(str(error))
        self.recorder = self.pulse.record(self.recording, preexec_fn=die_with_parent)

    def sound(self):
        """What the sink has played: (seconds between its first and its last sound, 0 when it
        stayed silent, loudest sample)."""
        span, loudest = self.sound_span()
        return (span[1] - span[0] if span else 0.0), loudest

    def check_sound_stopped_at(self, pressed):
        """The sound played, and was heard last no later than 0.5 s after the key was pressed
        (time.monotonic())."""
        span, loudest = self.sound_span()
        check(span is not None, f"no sound was played (loudest sample {loudest})")
        print(f"sound until {span[1] - pressed:+.2f} s after the key, loudest sample {loudest}")
        check(span[1] <= pressed + 0.5,
              f"the sound played on until {span[1] - pressed:.2f} s after the key")

    def sound_span(self):
        """What the sink has played: the time.monotonic() span of its sound, (first, last), or
        None when it stayed silent, and the loudest sample."""
        with open(self.recording, "rb") as f:
            data = f.read()
        now = time.monotonic()
        samples = memoryview(data[: len(data) // 4 * 4]).cast("h")
        frames = len(samples) // 2
        loud = [i // 2 for i in range(0, len(samples), 2)
                if max(abs(samples[i]), abs(samples[i + 1])) >= SOUND_MIN]
        loudest = max((abs(v) for v in samples), default=0)
        if not loud:
            return None, loudest
        return tuple(now - (frames - frame) / 44100 for frame in (loud[0], loud[-1])), loudest

    def environment(self):
        extra = {"DISPLAY": self.display} if self.display else {}
        if self.pulse is not None:
            extra["PULSE_SERVER"] = "unix:" + self.pulse.socket
        return wine_environment(self.prefix, extra)

    def start_show(self, arguments=(), program=None):
        """Starts linebeat.exe (or the Windows program given) under Wine."""
        self.stdout = open(os.path.join(self.scratch, "stdout.txt"), "wb")
        self.stderr = open(os.path.join(self.scratch, "stderr.txt"), "wb")
        self.show = subprocess.Popen(["wine", program or self.args.exe, *arguments],
                                     cwd=self.workdir, env=self.environment(),
                                     stdin=subprocess.DEVNULL,
                                     stdout=self.stdout, stderr=self.stderr,
                                     preexec_fn=die_with_parent)
        self.started = time.monotonic()

    def wait_for_logo(self):
        """Waits until the intro's first green shows; returns that screenshot."""
        deadline = time.monotonic() + FIRST_FRAME_SECONDS
        while time.monotonic() < deadline:
            self.check_running("before its first frame")
            shot = self.screenshot()
            if shot.green_count() > 0:
                self.logo_seen = time.monotonic()
                return shot
            time.sleep(0.05)
        raise Failure(f"no green logo appeared within {FIRST_FRAME_SECONDS} s")

    def try_xdotool(self, *arguments):
        """xdotool's output, or None when it fails: a window found a moment ago may be not yet
        viewable (X refuses to focus it) or already gone."""
        result = subprocess.run(["xdotool", *arguments], env=self.environment(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        return result.stdout.decode() if result.returncode == 0 else None

    def message_boxes(self):
        """The viewable windows captioned with the title that are too small to be the main window,
        which bears the title too but covers the screen."""
        found = self.try_xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$") or ""
        boxes = []
        for window in found.split():
            geometry = self.try_xdotool("getwindowgeometry", "--shell", window)
            if geometry is None:
                continue
            size = dict(line.split("=", 1) for line in geometry.split())
            if int(size["WIDTH"]) < self.width // 2 and int(size["HEIGHT"]) < self.height // 2:
                boxes.append(window)
        return boxes

    def dismiss_message_box(self, seconds):
        """Waits for a message box, gives it the focus and presses Return on it, until it is gone
        or the program has ended. On a busy machine the box may be found before it can take the
        focus, or the key may come before Wine has made it the active window: then the same box
        is still there a moment later, and it is focused and pressed again."""
        deadline = time.monotonic() + seconds
        pressed = None  # the box Return was pressed on, and when
        while time.monotonic() < deadline:
            if pressed is not None and self.show.poll() is not None:
                return
            self.check_running("before its message box was dismissed")
            boxes = self.message_boxes()
            if pressed is not None and pressed[0] not in boxes:
                return
            if boxes and (pressed is None or time.monotonic() - pressed[1] >= 2):
                window = boxes[0]
                if pressed is not None:
                    print("the message box was still there 2 s after Return: pressed again")
                if self.try_xdotool("windowfocus", window) is not None:
                    self.key("Return")
                    pressed = (window, time.monotonic())
            time.sleep(0.1)
        what = "was not dismissed by Return" if pressed else "appeared"
        raise Failure(f"no message box captioned {TITLE!r} {what} within {seconds} s")


def check_colours_green_or_black(shot, when):
    check(shot.is_pure_green_or_black(), f"the screen {when} holds colours other than green")


def scenario_intro_logo(args):
    """The green logo appears at the centre of the 640 x 480 screen and grows."""
    intro.scenario_intro_logo(args, WineSession)


def scenario_intro_16bit(args):
    """On a 16-bit X screen Wine refuses 32 bits per pixel and takes 24: the show converts each
    frame to blue, green, red bytes, and the logo still shows green on black, grows, and is the
    frame the capture tool renders."""
    with WineSession(args, depth=16) as session:
        session.start_show()
        session.wait_for_logo()
        shots = {when: session.shot_at(when) for when in (0.3, 0.8, 1.1)}
        for when, shot in shots.items():
            check_colours_green_or_black(shot, f"{when} s into the intro")
        harness.check_grew(harness.check_logo_near_centre(shots[0.3], "0.3 s into the intro"),
                           harness.check_logo_near_centre(shots[1.1], "1.1 s into the intro"),
                           "between 0.3 s and 1.1 s")
        if args.capture:
            harness.check_matches_capture(args.capture, shots[0.8], session.scratch)


def scenario_escape_in_intro(args):
    """Escape during the intro changes nothing: the show runs on and the logo keeps growing."""
    intro.scenario_escape_in_intro(args, WineSession)


def scenario_system_key(args):
    """A system key during the intro ends the program with status 0."""
    intro.scenario_system_key(args, WineSession)


def scenario_music_ends(args):
    """With a module of three seconds and a sound device the show runs its intro, plays the music
    with sound and ends by itself with it: exit status 1."""
    music.scenario_music_ends(args, WineSession)


def scenario_escape_in_show(args):
    """Escape during the music stops the sound at once and ends the show with exit status 0."""
    music.scenario_escape_in_show(args, WineSession)


def scenario_no_audio_device(args):
    """With no sound device the intro runs to its end, then a message box says that the device
    cannot be initialised; once it is dismissed the program ends with FatalExit's status."""
    with WineSession(args) as session:
        session.start_show()
        session.wait_for_logo()
        session.dismiss_message_box(30)
        status = session.wait_for_exit(10, "after its message box")
        ran = time.monotonic() - session.logo_seen
        check(ran >= 4.5, f"the show ended {ran:.1f} s after the intro began, before its end")
        check(status == EXIT_FATAL, f"exit status {status}, not the set-up failure {EXIT_FATAL}")


def scenario_display_mode_refused(args):
    """On a screen larger than 640 x 480 Wine refuses every display mode: one message box, and
    once it is dismissed the program ends with the display failure's status."""
    with WineSession(args, width=800, height=600) as session:
        session.start_show()
        session.dismiss_message_box(FIRST_FRAME_SECONDS)
        status = session.wait_for_exit(10, "after its message box")
        check(status == EXIT_DISPLAY_FAILED,
              f"exit status {status}, not the display failure {EXIT_DISPLAY_FAILED}")


def scenario_no_display(args):
    """Without an X display the window cannot be created: the program ends at once, failing."""
    with WineSession(args, x_server=False) as session:
        session.start_show()
        status = session.wait_for_exit(FIRST_FRAME_SECONDS, "without a display")
        check(status == EXIT_NO_WINDOW, f"exit status {status}, not {EXIT_NO_WINDOW}")
        session.check_no_files_written()


def scenario_matches_capture(args):
    """Early in the intro the screen shows what the capture tool renders for one of the ticks 0
    to 99."""
    intro.scenario_matches_capture(args, WineSession)


def windows_show_kb(session, key):
    """The largest resident set so far (VmHWM, kB) of the Wine process that runs linebeat.exe,
    found by its command line (wine starts it as a process of its own)."""
    exe = os.path.basename(session.args.exe).encode()
    largest = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if exe not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith(key + ":"):
                        largest = max(largest, int(line.split()[1]))
        except OSError:
            continue
    return largest


def scenario_play_file(args):
    """linebeat.exe FILE plays a sound file as on Linux: a FLAC streams with sound after the
    intro and ends the show with it, status 1; with --react ("react", a recording of drums, bass
    and chords) what is heard in it lights the effects."""
    react = args.argument == "react"
    with WineSession.with_sound(args) as session:
        if react:
            path, seconds = session.write_recording("band.flac", 4), 4.0
        else:
            path, seconds = session.write_sound("song.flac", 3), 3.0
        session.start_show(arguments=(["--react"] if react else []) + [path])
        session.wait_for_logo()
        lit = [session.shot_at(at).lit_count() for at in (5.8, 6.4, 7.0, 7.6)]
        session.check_running("during the music")
        if react:
            check(max(lit) > 0, f"the screen stayed black while the recording played ({lit})")
        else:
            check(max(lit) == 0, f"a sound file without --react lit the screen ({lit})")
        status = session.wait_for_exit(session.MUSIC_END_SECONDS, "after the music's end")
        check(status == 1, f"exit status {status} at the sound file's end, not 1")
        played, loudest = session.sound()
        check(loudest > SOUND_MIN, f"the sound played was silent (loudest sample {loudest})")
        check(seconds - 1.5 <= played <= seconds + 1.0,
              f"{played:.2f} s of sound were played, not about {seconds:.0f} s")
        session.check_no_files_written()


def scenario_long_stream(args):
    """A 20-minute FLAC streams under Wine: its sound starts within the intro's time, as a
    module's would, and the program stays under 150 MB."""
    with WineSession.with_sound(args) as session:
        path = session.write_sound("long.flac", 20 * 60)
        session.start_show(arguments=[path])
        session.wait_for_logo()
        session.shot_at(4.0)
        intro_kb = windows_show_kb(session, "VmHWM")
        session.shot_at(8.0)
        session.check_running("during the stream")
        played, loudest = session.sound()
        peak_kb = windows_show_kb(session, "VmHWM")
        check(loudest > SOUND_MIN, f"the stream played no sound (loudest sample {loudest})")
        check(played >= 1.5, f"only {played:.2f} s of sound 3 s after the intro's end")
        check(0 < peak_kb <= 150 * 1024, f"the program took {peak_kb / 1024:.0f} MB")
        print(f"{played:.2f} s of sound 3 s after the intro; peak {peak_kb / 1024:.0f} MB, "
              f"{intro_kb / 1024:.0f} MB in the intro")


def scenario_player_keys(args):
    """Space pauses linebeat.exe and resumes it, and Right seeks 5 s on, as on Linux: a sound
    file whose level tells the second it plays in (linebeat-test-sound steps), recorded from the
    null sink, holds silence for about the pause's length and goes on afterwards in the second
    it stood in, later jumps 5 s on; the screen (with --react's effects) stands still while
    paused; Escape then ends the program with 0."""
    with WineSession.with_sound(args) as session:
        path = os.path.join(session.scratch, "steps.flac")
        player_keys.write_steps(args, path, 20)
        session.start_show(arguments=["--react", path])
        session.wait_for_logo()
        session.shot_at(7.5)
        session.check_running("during the music")
        session.key("space")
        paused = time.monotonic()
        time.sleep(0.3)
        frozen = session.screenshot().green_mask
        time.sleep(1.5)
        check(session.screenshot().green_mask == frozen, "the screen changed while paused")
        session.key("space")
        resumed = time.monotonic()
        time.sleep(1.5)
        session.key("Right")
        time.sleep(1.5)
        session.key("Escape")
        status = session.wait_for_exit(session.EXIT_SECONDS, "after Escape")
        check(status == 0, f"exit status {status} after Escape, not 0")
        time.sleep(0.3)
        stretches = player_keys.steps_heard(player_keys.sound_blocks_of(session.recording))
    heard = [second for second, _ in stretches]
    print(f"seconds of the file heard in order: {heard}")
    pause = max(range(1, len(stretches)), key=lambda i: stretches[i][1], default=None)
    check(pause is not None, f"the sound never stopped: {heard}")
    silence = stretches[pause][1] / 10
    check(abs(silence - (resumed - paused)) <= 0.4,
          f"{silence:.1f} s of silence for a pause of {resumed - paused:.1f} s")
    check(stretches[pause][0] - stretches[pause - 1][0] in (0, 1),
          f"after the pause the file went on from second {stretches[pause][0]}, not "
          f"{stretches[pause - 1][0]}")
    jumps = [b[0] - a[0] for a, b in zip(stretches, stretches[1:]) if b[0] - a[0] not in (0, 1)]
    check(jumps == [5], f"the seconds heard {heard} have no one jump of 5 s on")


def scenario_release_zip(args):
    """The release archive unpacks into one folder holding the program, the capture tool, its
    default track, a README and the licences of the libraries in them, and nothing else; started
    there with no argument, the program plays the track: sound after the intro, until Escape (status 0); the capture tool renders the
    track's first frames there."""
    check(args.zip, "no --zip given")
    with zipfile.ZipFile(args.zip) as archive:
        names = archive.namelist()
        folder = os.path.splitext(os.path.basename(args.zip))[0]
        files = sorted(name[len(folder) + 1:] for name in names if not name.endswith("/"))
        check(all(name.startswith(folder + "/") for name in names),
              f"the archive holds more than the folder {folder}: {names!r}")
        programs = [name for name in files if not name.startswith("licences/")]
        check(programs == ["README.txt", "linebeat-capture.exe", "linebeat.exe", "vomak.xm"],
              f"the folder holds {files!r}")
        # Every library linked into the programs has its notice in licences/, taken from the
        # source it was built from.
        noticed = {name.split("/")[1].split("-")[0] for name in files if name.startswith("licences/")}
        linked = {"libsndfile", "flac", "libogg", "libvorbis", "opus", "mpg123", "lame",
                  "libsamplerate", "zlib", "libpng1.6", "libdeflate", "libxmp", "aubio", "musl"}
        check(noticed == linked, f"licences/ holds notices of {sorted(noticed)!r}, the programs "
              f"link {sorted(linked)!r}")
        with WineSession.with_sound(args) as session:
            archive.extractall(session.workdir)
            session.workdir = os.path.join(session.workdir, folder)
            args.exe = os.path.join(session.workdir, "linebeat.exe")
            session.start_show()
            session.wait_for_logo()
            # The track opens with a few notes every two seconds; one of its first effects shows
            # among these shots.
            lit = [session.shot_at(5.2 + 0.3 * k).lit_count() for k in range(16)]
            session.check_running("during the default track")
            check(max(lit) > 0, f"the default track lit no effect in its first 5 s ({lit})")
            session.key("Escape")
            status = session.wait_for_exit(session.EXIT_SECONDS, "after Escape in the show")
            check(status == 0, f"exit status {status} after Escape, not 0")
            played, loudest = session.sound()
            check(loudest > SOUND_MIN and played >= 1.5,
                  f"the default track played {played:.2f} s of sound (loudest {loudest})")
            args.capture_exe = os.path.join(session.workdir, "linebeat-capture.exe")
            result = run_capture(session, ["--frames", "30", "--hash"])
            lines = result.stdout.decode().splitlines()
            check(result.returncode == 0 and len(lines) == 31 and lines[-1] == "exit none",
                  f"the capture tool gave {result.returncode} and {lines[-2:]!r}: "
                  f"{result.stderr[-1000:]!r}")


def ffmpeg_on_path(session):
    """The tests' stand-in for ffmpeg.exe put in a folder of the session's own: the environment
    that puts that folder on Wine's PATH."""
    check(session.args.test_ffmpeg, "no --test-ffmpeg given")
    folder = os.path.join(session.scratch, "tools")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(session.args.test_ffmpeg, os.path.join(folder, "ffmpeg.exe"))
    return {"WINEPATH": "Z:" + folder.replace("/", "\\")}


def run_capture(session, arguments, seconds=120, extra_env=None):
    """wine linebeat-capture.exe ARGUMENTS in the session's working directory, to its end: the
    completed process, its output as bytes. The output goes through files, not pipes: Wine's
    own processes, which stay after the program, would hold a pipe open."""
    outputs = [open(os.path.join(session.scratch, f"capture-{name}.txt"), "w+b")
               for name in ("stdout", "stderr")]
    try:
        process = subprocess.Popen(["wine", session.args.capture_exe, *arguments],
                                   cwd=session.workdir,
                                   env={**session.environment(), **(extra_env or {})},
                                   stdin=subprocess.DEVNULL, stdout=outputs[0], stderr=outputs[1],
                                   preexec_fn=die_with_parent)
        try:
            status = process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise Failure(f"linebeat-capture.exe did not finish within {seconds} s")
        texts = []
        for output in outputs:
            output.seek(0)
            texts.append(output.read())
        return subprocess.CompletedProcess(process.args, status, texts[0], texts[1])
    finally:
        for output in outputs:
            output.close()


def run_linux_capture(session, arguments):
    """The Linux capture tool with the same ARGUMENTS, in a folder of its own beside the working
    directory (which holds the same inputs): the completed process and that folder."""
    check(session.args.capture, "no --capture given")
    folder = os.path.join(session.scratch, "linux")
    shutil.copytree(session.workdir, folder)
    result = subprocess.run([session.args.capture, *arguments], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120)
    check(result.returncode == 0, f"the Linux capture failed: {result.stderr[-2000:]!r}")
    return result, folder


def read(path):
    with open(path, "rb") as f:
        return f.read()


def scenario_capture_outputs(args):
    """linebeat-capture.exe on a module writes what the Linux capture writes: one hash line per
    frame at the same frame numbers and times, each line ended by a line feed alone, a PNG file
    per frame, the WAV and the delivered notes byte for byte; nothing else is left in its
    folder."""
    with WineSession(args, x_server=False) as session:
        session.write_module(3, "song.xm")
        # Past the intro's five seconds, into the music: its sound and notes are in the outputs.
        arguments = ["--music", "song.xm", "--frames", "700", "--from", "5000", "--hash", "--png",
                     "frames", "--wav", "song.wav", "--events-out", "notes.txt"]
        result = run_capture(session, arguments)
        check(result.returncode == 0, f"exit status {result.returncode}: "
                                      f"{result.stderr[-2000:]!r}")
        linux, folder = run_linux_capture(session, arguments)
        check(b"\r" not in result.stdout, "the hash lines end in carriage returns")
        lines = result.stdout.decode().splitlines()
        expected = linux.stdout.decode().splitlines()
        check(len(lines) == len(expected) > 100 and lines[-1] == expected[-1],
              f"{len(lines)} lines ending {lines[-1:]!r}, not {len(expected)} ending "
              f"{expected[-1]!r}")
        timeline = [line.split()[:2] for line in lines]
        check(timeline == [line.split()[:2] for line in expected],
              "the frames' numbers and times differ from the Linux capture's")
        frames = sorted(os.listdir(os.path.join(session.workdir, "frames")))
        check(frames == sorted(os.listdir(os.path.join(folder, "frames"))),
              f"the PNG files are not the Linux capture's: {frames[:3]!r}...")
        check(all(read(os.path.join(session.workdir, "frames", name)).startswith(b"\x89PNG")
                  for name in frames), "a frame file is not a PNG")
        for name in ("song.wav", "notes.txt"):
            check(read(os.path.join(session.workdir, name)) == read(os.path.join(folder, name)),
                  f"{name} differs from the Linux capture's")
        left = sorted(os.listdir(session.workdir))
        check(left == ["frames", "notes.txt", "song.wav", "song.xm"],
              f"the working directory holds {left!r}")
        wav_bytes = os.path.getsize(os.path.join(folder, "song.wav"))
        check(wav_bytes > 44100 * 4, f"the WAV holds only {wav_bytes} bytes")
        print(f"{len(lines) - 1} frames, {wav_bytes} bytes of WAV, as on Linux")


# Runs that must fail before writing anything, and the existing files they must leave as they
# were: (arguments, exit status, words of the message).
CAPTURE_REFUSALS = [
    (["--events", "none.txt", "--frames", "5", "--video", "show.mp4"], 2, "no ffmpeg.exe"),
    (["--events", "missing.txt", "--frames", "5", "--wav", "keep.wav", "--png", "frames"], 2,
     "missing.txt"),
    (["--events", "none.txt", "--frames", "5", "--events-out", "frames"], 2, "directory"),
    (["--events", "none.txt", "--frames", "5", "--events-out", "none.txt"], 2, "is the file"),
]


def scenario_capture_refusals(args):
    """Each refused run ends with its status and message, and the files that were there stay as
    they were, with nothing added beside them. A later run sweeps the temporary that a killed
    run left beside its output and replaces the file whole."""
    with WineSession(args, x_server=False) as session:
        work = session.workdir
        open(os.path.join(work, "none.txt"), "w").close()
        with open(os.path.join(work, "keep.wav"), "wb") as f:
            f.write(b"an earlier run's sound")
        os.mkdir(os.path.join(work, "frames"))
        with open(os.path.join(work, "frames", "frame-000001.png"), "wb") as f:
            f.write(b"an earlier run's frame")

        def snapshot():
            return {os.path.relpath(os.path.join(top, name), work):
                    read(os.path.join(top, name)) if name in files else None
                    for top, dirs, files in os.walk(work) for name in dirs + files}

        before = snapshot()
        for arguments, status, words in CAPTURE_REFUSALS:
            result = run_capture(session, arguments)
            message = result.stderr.decode(errors="replace")
            check(result.returncode == status and words in message,
                  f"{' '.join(arguments)}: exit status {result.returncode}, {message[-500:]!r}")
            check(snapshot() == before, f"{' '.join(arguments)} changed the working directory")
        # What a killed run left beside keep.wav: swept, and the file replaced whole.
        stale = os.path.join(work, ".keep.wav.part-99999-1")
        with open(stale, "wb") as f:
            f.write(b"half a sound")
        result = run_capture(session, ["--events", "none.txt", "--frames", "5", "--wav",
                                       "keep.wav"])
        check(result.returncode == 0, f"exit status {result.returncode}: {result.stderr!r}")
        check(not os.path.exists(stale), "the killed run's temporary was not swept")
        check(read(os.path.join(work, "keep.wav")).startswith(b"RIFF"), "keep.wav was not replaced")


def scenario_capture_video(args):
    """--video runs the ffmpeg.exe found on PATH (the tests' stand-in, which writes what its
    inputs held): the frames of every video slot reach it through its standard input and the
    sound of those slots through the staged file, and the video replaces the earlier file whole,
    with nothing left beside it. An ffmpeg that cannot write the format is found out before the
    run, with its reason, and the earlier file stays."""
    with WineSession(args, x_server=False) as session:
        work = session.workdir
        open(os.path.join(work, "none.txt"), "w").close()
        with open(os.path.join(work, "show.mp4"), "wb") as f:
            f.write(b"an earlier run's video")
        on_path = ffmpeg_on_path(session)
        arguments = ["--events", "none.txt", "--frames", "30", "--video", "show.mp4"]
        result = run_capture(session, arguments, extra_env={**on_path,
                                                            "LINEBEAT_TEST_FFMPEG": "refuse"})
        message = result.stderr.decode(errors="replace")
        check(result.returncode == 2 and "Unknown encoder 'libx264'" in message,
              f"with an ffmpeg that refuses: exit status {result.returncode}, {message!r}")
        check(read(os.path.join(work, "show.mp4")) == b"an earlier run's video",
              "the refused run changed the earlier video")
        result = run_capture(session, arguments, extra_env=on_path)
        check(result.returncode == 0, f"exit status {result.returncode}: {result.stderr!r}")
        held = dict(line.split() for line in read(os.path.join(work, "show.mp4")).decode()
                    .splitlines())
        frame_bytes = 640 * 480 * 3
        slots = int(held["frames"]) // frame_bytes
        # 30 frames at 60 a second end at 500 ms: the slots up to and including the last one's.
        check(int(held["frames"]) == 31 * frame_bytes,
              f"ffmpeg was given {int(held['frames']) / frame_bytes} frames, not 31")
        check(int(held["sound"]) == (slots * 44100 + 30) // 60 * 4,
              f"ffmpeg was given {held['sound']} bytes of sound for {slots} frames")
        left = sorted(os.listdir(work))
        check(left == ["none.txt", "show.mp4"], f"the working directory holds {left!r}")


def capture_processes(session):
    """The process ids of the Wine processes that run linebeat-capture.exe in this session's
    prefix: those whose program (the first word of the command line) is the capture tool and
    whose WINEPREFIX is the session's, and no other process on the machine."""
    exe = os.path.basename(session.args.capture_exe).encode()
    prefix = b"WINEPREFIX=" + os.fsencode(session.prefix)
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                program = f.read().split(b"\0")[0]
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if program.replace(b"\\", b"/").endswith(b"/" + exe) and prefix in environment:
            found.append(int(pid))
    return found


def scenario_capture_interrupt(args):
    """An interrupt (Ctrl+C, which Wine delivers to the console program as SIGINT comes) ends a
    long capture with 130 and "nothing was written": the folder of frames it was replacing
    still holds only the earlier run's frame, and no temporary is left anywhere. With "video",
    a capture that writes a video through ffmpeg (the tests' stand-in) is interrupted: ffmpeg is
    stopped, and its staged files are gone too."""
    video = args.argument == "video"
    with WineSession(args, x_server=False) as session:
        work = session.workdir
        open(os.path.join(work, "none.txt"), "w").close()
        os.mkdir(os.path.join(work, "frames"))
        with open(os.path.join(work, "frames", "frame-000001.png"), "wb") as f:
            f.write(b"an earlier run's frame")
        session.stdout = open(os.path.join(session.scratch, "stdout.txt"), "wb")
        session.stderr = open(os.path.join(session.scratch, "stderr.txt"), "wb")
        outputs = ["--video", "show.mkv"] if video else []
        session.show = subprocess.Popen(
            ["wine", args.capture_exe, "--events", "none.txt", "--frames", "1000000", "--png",
             "frames", "--wav", "sound.wav", *outputs],
            cwd=work, env={**session.environment(), **(ffmpeg_on_path(session) if video else {})},
            stdin=subprocess.DEVNULL, stdout=session.stdout, stderr=session.stderr,
            preexec_fn=die_with_parent)

        def hidden_frames():
            return [name for top, _, files in os.walk(os.path.join(work, "frames"))
                    if top != os.path.join(work, "frames") for name in files]

        session.wait_for(lambda: len(hidden_frames()) >= 20, FIRST_FRAME_SECONDS,
                         "the capture wrote no 20 frames")
        if video:
            check(any(name.startswith(".show.mkv.part-") for name in os.listdir(work)),
                  "no staged video beside show.mkv while the capture ran")
        processes = capture_processes(session)
        check(processes, "the capture's Wine process was not found")
        for pid in processes:
            os.kill(pid, signal.SIGINT)
        status = session.wait_for_exit(30, "after the interrupt")
        message = session.stderr_text()
        check(status == 130 and "nothing was written" in message,
              f"exit status {status} after the interrupt, {message[-500:]!r}")
        left = sorted(os.path.relpath(os.path.join(top, name), work)
                      for top, dirs, files in os.walk(work) for name in dirs + files)
        check(left == ["frames", os.path.join("frames", "frame-000001.png"), "none.txt"],
              f"the interrupted run left {left!r}")
        check(read(os.path.join(work, "frames", "frame-000001.png")) == b"an earlier run's frame",
              "the earlier run's frame was changed")


# The scenarios of the test suite's capture runs with --events (capture_scenarios/scenarios.txt,
# collected by collect_capture_scenarios.py): NAME and the options of each run.
CAPTURE_SCENARIOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "capture_scenarios")


def capture_scenarios():
    """(name, options) of every line of scenarios.txt but its comments."""
    scenarios = []
    with open(os.path.join(CAPTURE_SCENARIOS, "scenarios.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, *options = shlex.split(line)
                scenarios.append((name, options))
    return scenarios


def scenario_capture_events(args):
    """linebeat-capture.exe gives exactly the Linux capture's hash lines, frame by frame, for
    every events scenario of the test suite (the runs of its capture tests, end-to-end tests and
    web tests that take --events), each with its own timer, key and clip options. One Wine
    session runs them all, one after the other."""
    scenarios = capture_scenarios()
    differing = []
    with WineSession(args, x_server=False) as session:
        for name, options in scenarios:
            shutil.copy(os.path.join(CAPTURE_SCENARIOS, name + ".txt"), session.workdir)
            arguments = ["--events", name + ".txt", *options, "--hash"]
            result = run_capture(session, arguments)
            linux, folder = run_linux_capture(session, arguments)
            shutil.rmtree(folder)
            if result.returncode != 0 or result.stdout != linux.stdout:
                lines = result.stdout.decode(errors="replace").splitlines()
                expected = linux.stdout.decode().splitlines()
                first = next((i for i, (a, b) in enumerate(zip(lines, expected)) if a != b),
                             min(len(lines), len(expected)))
                differing.append(f"{name} {' '.join(options)}: status {result.returncode}, "
                                 f"line {first + 1} {lines[first:first + 1]!r} instead of "
                                 f"{expected[first:first + 1]!r}")
    for line in differing:
        print(line)
    print(f"{len(scenarios) - len(differing)} of {len(scenarios)} events scenarios give the "
          "Linux capture's lines")
    check(not differing, f"{len(differing)} scenarios differ from the Linux capture")


def scenario_capture_default_track(args):
    """linebeat-capture.exe --music on the default track gives the Linux capture's hash lines,
    WAV and delivered notes, byte for byte, over the whole show."""
    with WineSession(args, x_server=False) as session:
        result = subprocess.run([args.track, os.path.join(session.workdir, "vomak.xm")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        check(result.returncode == 0, f"linebeat-track failed: {result.stderr!r}")
        arguments = ["--music", "vomak.xm", "--hash", "--wav", "show.wav", "--events-out",
                     "notes.txt"]
        result = run_capture(session, arguments, seconds=240)
        check(result.returncode == 0, f"exit status {result.returncode}: "
                                      f"{result.stderr[-2000:]!r}")
        linux, folder = run_linux_capture(session, arguments)
        check(result.stdout == linux.stdout, "the hash lines differ from the Linux capture's")
        for name in ("show.wav", "notes.txt"):
            check(read(os.path.join(session.workdir, name)) == read(os.path.join(folder, name)),
                  f"{name} differs from the Linux capture's")
        frames = result.stdout.count(b"\n") - 1
        notes = read(os.path.join(folder, "notes.txt")).count(b"\n")
        wav = os.path.getsize(os.path.join(folder, "show.wav"))
        print(f"{frames} frames, {wav} bytes of WAV and {notes} note lines, as on Linux")


def scenario_capture_react(args):
    """With --react, linebeat-capture.exe hears the same notes as the Linux capture and gives its
    hash lines and delivered notes byte for byte: a recording of the tests' own heard whole and
    live, and the default track's instruments classed by their sound."""
    with WineSession(args, x_server=False) as session:
        for command in ([args.track, os.path.join(session.workdir, "vomak.xm")],
                        [args.test_recording, os.path.join(session.workdir, "band.flac"), "20"]):
            result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    timeout=60)
            check(result.returncode == 0, f"{command[0]} failed: {result.stderr!r}")
        for music in (["band.flac", "--react"], ["band.flac", "--react=live"],
                      ["vomak.xm", "--react"]):
            arguments = ["--music", *music, "--hash", "--events-out", "notes.txt"]
            result = run_capture(session, arguments, seconds=240)
            check(result.returncode == 0, f"{' '.join(music)}: exit status {result.returncode}: "
                                          f"{result.stderr[-2000:]!r}")
            linux, folder = run_linux_capture(session, arguments)
            check(result.stdout == linux.stdout,
                  f"{' '.join(music)}: the hash lines differ from the Linux capture's")
            notes = read(os.path.join(folder, "notes.txt"))
            check(read(os.path.join(session.workdir, "notes.txt")) == notes,
                  f"{' '.join(music)}: the notes differ from the Linux capture's")
            shutil.rmtree(folder)
            frames = result.stdout.count(b"\n") - 1
            lines = notes.count(b"\n")
            print(f"{' '.join(music)}: {frames} frames and {lines} note lines, as on Linux")


def scenario_libm_agrees(args):
    """The Windows build of the seam's math (src/libm) gives, bit for bit, the results Linux gives
    for every argument the show passed to sin, cos and log10 in the math agreement test's runs.
    Its output goes to a file: the Wine processes it starts would hold a pipe open."""
    with WineSession(args, x_server=False) as session:
        output = os.path.join(session.scratch, "libm-check.txt")
        with open(output, "wb") as out:
            check_run = subprocess.Popen(["wine", args.libm_check, args.libm_table],
                                         env=session.environment(), stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=subprocess.STDOUT,
                                         preexec_fn=die_with_parent)
            try:
                status = check_run.wait(timeout=120)
            except subprocess.TimeoutExpired:
                check_run.kill()
                check_run.wait()
                raise Failure("linebeat-libm-check.exe did not finish within 120 s")
        with open(output, errors="replace") as f:
            print(f.read(), end="")
        check(status == 0, f"linebeat-libm-check.exe: exit status {status}")


def scenario_contract(args):
    """The backend contract's cases (tests/contract) on this platform: linebeat-contract-tests.exe
    on a screen of 640 x 480 with a sound server, every case passing, or skipped with the reason
    its table gives why this platform cannot run it."""
    check(args.contract, "no --contract given")
    with WineSession.with_sound(args) as session:
        session.start_show(program=args.contract)
        try:
            status = session.wait_for_exit(120, "running the contract's cases")
        finally:
            with open(os.path.join(session.scratch, "stdout.txt"), "rb") as f:
                print(f.read().decode(errors="replace"))
        check(status == 0, f"the contract's cases failed (status {status})")


def scenario_needs_only_windows(args):
    """The .exe files import only DLLs that come with Windows: nothing needs to lie beside
    them."""
    system = {"kernel32.dll", "user32.dll", "gdi32.dll", "ddraw.dll", "winmm.dll", "msvcrt.dll",
              "advapi32.dll", "shlwapi.dll"}
    for exe in filter(None, (args.exe, args.capture_exe)):
        result = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        check(result.returncode == 0, f"objdump failed: {result.stderr!r}")
        imports = {line.split(":", 1)[1].strip().lower()
                   for line in result.stdout.decode().splitlines() if "DLL Name:" in line}
        check(imports and imports <= system,
              f"{os.path.basename(exe)} imports {sorted(imports - system)}")


SCENARIOS = {
    "intro_logo": scenario_intro_logo,
    "intro_16bit": scenario_intro_16bit,
    "escape_in_intro": scenario_escape_in_intro,
    "system_key": scenario_system_key,
    "music_ends": scenario_music_ends,
    "escape_in_show": scenario_escape_in_show,
    "no_audio_device": scenario_no_audio_device,
    "display_mode_refused": scenario_display_mode_refused,
    "no_display": scenario_no_display,
    "matches_capture": scenario_matches_capture,
    "contract": scenario_contract,
    "needs_only_windows": scenario_needs_only_windows,
    "play_file": scenario_play_file,
    "long_stream": scenario_long_stream,
    "release_zip": scenario_release_zip,
    "capture_outputs": scenario_capture_outputs,
    "capture_refusals": scenario_capture_refusals,
    "capture_interrupt": scenario_capture_interrupt,
    "capture_video": scenario_capture_video,
    "libm_agrees": scenario_libm_agrees,
    "capture_events": scenario_capture_events,
    "capture_default_track": scenario_capture_default_track,
    "capture_react": scenario_capture_react,
    "player_keys": scenario_player_keys,
}
NEEDS = {"music_ends": ["pulseaudio", "parec"], "escape_in_show": ["pulseaudio", "parec"],
         "play_file": ["pulseaudio", "parec"], "long_stream": ["pulseaudio", "parec"],
         "release_zip": ["pulseaudio", "parec"], "contract": ["pulseaudio", "parec"],
         "player_keys": ["pulseaudio", "parec"],
         "needs_only_windows": ["x86_64-w64-mingw32-objdump"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="linebeat.exe")
    parser.add_argument("--prefix", required=True, help="the prepared Wine prefix")
    parser.add_argument("--capture", help="the linebeat-capture binary (matches_capture)")
    parser.add_argument("--capture-exe", help="linebeat-capture.exe (the capture scenarios)")
    parser.add_argument("--test-ffmpeg", help="the tests' stand-in for ffmpeg.exe (capture_video)")
    parser.add_argument("--test-module", help="the linebeat-test-module binary (music scenarios)")
    parser.add_argument("--test-sound", help="the linebeat-test-sound binary (sound files)")
    parser.add_argument("--test-recording", help="the linebeat-test-recording binary (--react)")
    parser.add_argument("--zip", help="the release archive (release_zip)")
    parser.add_argument("--track", help="the linebeat-track binary (capture_default_track)")
    parser.add_argument("--libm-check", help="linebeat-libm-check.exe (libm_agrees)")
    parser.add_argument("--libm-table", help="the math agreement test's table (libm_agrees)")
    parser.add_argument("--contract", help="linebeat-contract-tests.exe (contract)")
    parser.add_argument("scenario", choices=sorted(SCENARIOS) + ["prepare"])
    parser.add_argument("argument", nargs="?", help="the key of the scenario")
    args = parser.parse_args()
    args.exe = os.path.abspath(args.exe)  # the show runs in a working directory of its own
    if args.capture_exe:
        args.capture_exe = os.path.abspath(args.capture_exe)
    if args.scenario.startswith("capture_") and not args.capture_exe:
        print("skipped: no --capture-exe given", file=sys.stderr)
        return SKIP
    needed = NEEDS.get(args.scenario, [])
    if args.scenario != "needs_only_windows":
        needed += ["wine", "wineserver"]
    if args.scenario not in ("prepare", "needs_only_windows", "libm_agrees") and \
            not args.scenario.startswith("capture_"):
        needed += ["Xvfb", "xdotool", "import"]
    missing = [tool for tool in needed if shutil.which(tool) is None]
    if missing:
        print(f"skipped: not installed: {' '.join(missing)}", file=sys.stderr)
        return SKIP

    def run(args):
        if args.scenario == "prepare":
            prepare_prefix(os.path.abspath(args.prefix))
        elif args.scenario == "needs_only_windows":
            scenario_needs_only_windows(args)
        else:
            check(os.path.exists(os.path.join(args.prefix, "system.reg")),
                  f"no prepared Wine prefix at {args.prefix}")
            SCENARIOS[args.scenario](args)

    return harness.run_scenario(run, args)


if __name__ == "__main__":
    sys.exit(main())
