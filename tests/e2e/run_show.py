#!/usr/bin/env python3
"""End-to-end tests of the linebeat program.

Each scenario starts its own Xvfb, runs the real linebeat binary in a scratch working directory
and drives it from outside: key presses through xdotool, a window-manager close request, signals,
and screenshots of the whole screen. Every scenario is bounded in time and ends the processes it
started, whatever happens. Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb on this machine).

    run_show.py --linebeat BIN [--capture BIN] [--test-module BIN] [--test-sound BIN]
                [--test-recording BIN]
                [--version V] SCENARIO [ARG]
"""

import argparse
import ctypes
import ctypes.util
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pulse_daemon import PulseDaemon  # noqa: E402

SKIP = 77
EXIT_FATAL = 7  # FatalExit's exit status: the sound device could not be initialised
FRAME_W, FRAME_H = 640, 480
GREEN_MIN = 128  # a channel value at or above this counts as lit
PR_SET_PDEATHSIG = 1
PR_CAPBSET_DROP = 24
# The capabilities that let root read and search past file modes; a show started as root without
# them is bound by the modes as any user is, while it still owns its build tree and scratch folder.
CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH = 1, 2


class Failure(Exception):
    pass


class Skipped(Exception):
    """The scenario cannot run on this machine; the message says why."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def die_with_parent():
    """Child processes get SIGKILL should this script die (e.g. killed by a CTest timeout)."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def bound_by_file_modes():
    """In a child before exec, run as root: drops the capabilities that override file modes from
    the bounding set, so that the program started next cannot gain them. Raises OSError when they
    cannot be dropped."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    for capability in (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH):
        if libc.prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0:
            number = ctypes.get_errno()
            raise OSError(number, f"cannot drop capability {capability}: {os.strerror(number)}")


class Shot:
    """A screenshot: its size and one byte per pixel for each of red, green and blue."""

    LIT = bytes(1 if v >= GREEN_MIN else 0 for v in range(256))

    def __init__(self, width, height, rgb):
        self.width, self.height = width, height
        self.red, self.green, self.blue = rgb[0::3], rgb[1::3], rgb[2::3]
        self.green_mask = self.green.translate(Shot.LIT)

    def green_box(self, region=None):
        """Bounding box (x0, y0, x1, y1) of the lit green pixels, or None; only inside region."""
        x0, y0, x1, y1 = region or (0, 0, self.width, self.height)
        box = None
        for y in range(y0, y1):
            row = self.green_mask[y * self.width + x0 : y * self.width + x1]
            first = row.find(1)
            if first < 0:
                continue
            last = row.rfind(1)
            if box is None:
                box = [first + x0, y, last + x0, y]
            else:
                box = [min(box[0], first + x0), box[1], max(box[2], last + x0), y]
        return box

    def green_count(self):
        return self.green_mask.count(1)

    def lit_count(self):
        """Pixels that are not black."""
        return sum(1 for r, g, b in zip(self.red, self.green, self.blue) if r or g or b)

    def is_pure_green_or_black(self):
        return max(self.red) == 0 and max(self.blue) == 0

    def black_outside(self, region):
        """True when every pixel outside region (x0, y0, x1, y1) is black."""
        x0, y0, x1, y1 = region
        for y in range(self.height):
            start = y * self.width
            for channel in (self.red, self.green, self.blue):
                if y < y0 or y >= y1:
                    if max(channel[start : start + self.width]) != 0:
                        return False
                elif (x0 > 0 and max(channel[start : start + x0]) != 0) or (
                    x1 < self.width and max(channel[start + x1 : start + self.width]) != 0
                ):
                    return False
        return True


def frame_region(width, height):
    """Where the scaled 640 x 480 frame lies on a screen: (x0, y0, x1, y1) and the scale."""
    if width * FRAME_H > height * FRAME_W:
        scale = height / FRAME_H
        frame_w = int(FRAME_W * scale)
        x0 = (width - frame_w) // 2
        return (x0, 0, x0 + frame_w, height), scale
    scale = width / FRAME_W
    frame_h = int(FRAME_H * scale)
    y0 = (height - frame_h) // 2
    return (0, y0, width, y0 + frame_h), scale


def frame_mask(shot):
    """The lit green pixels of the frame region, sampled back to 640 x 480 (one byte each)."""
    (x0, y0, _, _), scale = frame_region(shot.width, shot.height)
    columns = [x0 + int((x + 0.5) * scale) for x in range(FRAME_W)]
    rows = []
    for y in range(FRAME_H):
        start = (y0 + int((y + 0.5) * scale)) * shot.width
        row = shot.green_mask[start : start + shot.width]
        rows.append(bytes(row[c] for c in columns))
    return b"".join(rows)


def as_bits(mask):
    """A 0/1-per-byte mask as one integer, for whole-image shifts and counts."""
    return int.from_bytes(mask, "little")


def dilated(bits):
    """The mask grown by one pixel in every direction (rows wrap at the edges, which is harmless
    for a logo away from the frame's sides)."""
    grown = bits
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            shift = 8 * (dy * FRAME_W + dx)
            grown |= bits << shift if shift > 0 else bits >> -shift
    return grown


def unmatched_share(a, b_grown):
    """Share of a's lit pixels with no lit pixel of b within one pixel."""
    lit = a.bit_count()
    return (a & ~b_grown).bit_count() / lit if lit else 1.0


class Session:
    """One Xvfb, one scratch directory, the show and its helpers; cleans all of it up.

    The scenarios that the Wine tests share run in a session class they are given; what differs
    between the two programs is said here, and overridden there."""

    EXIT_SECONDS = 5  # how long the show may take to end after a key or a signal
    MUSIC_END_SECONDS = 15  # how long after the intro's first frame the music's end may take
    MUSIC_END_LATEST = 10.0  # the latest the show may end after a three-second module
    SOUND_LEAST = 2.5  # the fewest seconds of sound a three-second module must play

    @classmethod
    def with_sound(cls, args):
        """A session whose sound is recorded: SDL's disk audio driver."""
        return cls(args, audio_driver="disk")

    @classmethod
    def letterboxed(cls, args):
        """A session on a screen wider than the frame, whose sides are black bars."""
        return cls(args, width=1280, height=720)

    def __init__(self, args, width=1024, height=768, audio_driver=None, depth=24,
                 message_boxes=False):
        self.args = args
        self.boxes_on_screen = message_boxes  # whether the show may show its boxes on the screen
        self.width, self.height, self.depth = width, height, depth
        self.audio_driver = audio_driver
        self.audio_file = None  # where SDL's disk audio driver writes what the show plays
        self.xvfb = None
        self.show = None
        self.show_group = False  # whether the show runs in a process group of its own
        self.display = None
        self.scratch = tempfile.mkdtemp(prefix="linebeat-e2e-")
        self.workdir = os.path.join(self.scratch, "work")  # the show's working directory
        os.mkdir(self.workdir)

    def __enter__(self):
        self.start_xvfb()
        return self

    def __exit__(self, *exc):
        if self.show_group:  # the command's own children too, such as the show ./run starts
            try:
                os.killpg(self.show.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for process in (self.show, self.xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)
        return False

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{self.width}x{self.height}x{self.depth}", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            check(remaining > 0 and self.xvfb.poll() is None, "Xvfb did not start")
            ready, _, _ = select.select([read_end], [], [], remaining)
            if ready:
                chunk = os.read(read_end, 16)
                check(chunk, "Xvfb did not report its display")
                number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def environment(self):
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XAUTHORITY")}
        env.update(DISPLAY=self.display, SDL_VIDEODRIVER="x11", LINEBEAT_MESSAGE_BOX="stderr",
                   LP_NUM_THREADS="2")
        if self.boxes_on_screen:
            del env["LINEBEAT_MESSAGE_BOX"]
        if self.audio_driver is not None:
            env["SDL_AUDIODRIVER"] = self.audio_driver
        if self.audio_driver == "disk":
            self.audio_file = os.path.join(self.scratch, "sound.raw")
            env["SDL_DISKAUDIOFILE"] = self.audio_file
        return env

    def write_module(self, seconds, name="vomak.xm"):
        """Writes a module of the tests' own, playing notes of the effects, as vomak.xm (or
        name) in the show's working directory."""
        check(self.args.test_module, "no --test-module given")
        result = subprocess.run([self.args.test_module, os.path.join(self.workdir, name),
                                 str(seconds)], stderr=subprocess.PIPE, timeout=20)
        check(result.returncode == 0, f"the test module was not written: {result.stderr!r}")

    def write_with(self, writer, what, name, seconds):
        """Runs one of the tests' own file writers (writer PATH SECONDS) into the scratch folder;
        returns the file's path."""
        check(writer, f"no writer of {what} given")
        path = os.path.join(self.scratch, name)
        result = subprocess.run([writer, path, str(seconds)], stderr=subprocess.PIPE, timeout=60)
        check(result.returncode == 0, f"{what} was not written: {result.stderr!r}")
        return path

    def write_sound(self, name, seconds):
        """Writes a sound file of the tests' own, a loud tone throughout; returns its path."""
        return self.write_with(self.args.test_sound, "the test sound (--test-sound)", name, seconds)

    def sound_stopped_since(self, since):
        """Watches the disk driver's file until it has not grown for 0.3 s; returns how long
        after since (time.monotonic()) it last grew."""
        size = os.path.getsize(self.audio_file)
        grown = time.monotonic()
        while time.monotonic() - grown < 0.3:
            now_size = os.path.getsize(self.audio_file)
            if now_size != size:
                size, grown = now_size, time.monotonic()
            time.sleep(0.001)
        return max(grown - since, 0.0)

    def write_recording(self, name, seconds):
        """Writes a recording of the tests' own, a band of drums, bass and chords; its path."""
        return self.write_with(self.args.test_recording, "the recording (--test-recording)", name,
                               seconds)

    def peak_memory_kb(self):
        """The show's largest resident set so far (VmHWM), in kB."""
        with open(f"/proc/{self.show.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise Failure("the show's memory cannot be read")

    def sound(self):
        """What the show played into the disk audio driver: (seconds, loudest sample)."""
        data = open(self.audio_file, "rb").read() if os.path.exists(self.audio_file) else b""
        samples = memoryview(data[: len(data) // 2 * 2]).cast("h")
        loudest = max((abs(v) for v in samples), default=0)
        return len(samples) / 2 / 44100, loudest

    def check_sound_stopped_at(self, pressed):
        """The sound played, and stopped when the key was pressed (time.monotonic()): the music
        started when the intro ended, at least 4.5 s after the logo showed."""
        seconds, loudest = self.sound()
        check(loudest > 1000, "the sound played was silent")
        since_logo = pressed - self.logo_seen
        check(0.5 <= seconds <= since_logo - 4.5 + 0.5,
              f"{seconds:.2f} s of sound were played when the key came {since_logo:.1f} s after "
              f"the logo: the sound did not stop with the key")

    def check_music_ended(self, seconds):
        """The show ends by itself with the music, status 1, having played about its seconds."""
        status = self.wait_for_exit(15, "after the music's end")
        check(status == 1, f"exit status {status} at the music's end, not 1: "
                           f"{self.stderr_text()!r}")
        played, loudest = self.sound()
        check(abs(played - seconds) <= 0.6,
              f"{played:.2f} s of sound were played, not about {seconds} s")
        return loudest

    def start_show(self, bound_by_modes=False, arguments=(), command=None, extra_env=None):
        """Starts the show with the command-line arguments given; with bound_by_modes, when run
        as root, without the capabilities that read past file modes, so that a file of mode 000
        is as unreadable to it as to any user. The show stays root, and so can still reach its
        build tree wherever the clone lies. command: what starts the show in place of the
        linebeat binary (e.g. ./run), in a process group of its own that ends with the session;
        extra_env: variables to add to its environment."""
        self.stdout = open(os.path.join(self.scratch, "stdout.txt"), "wb")
        self.stderr = open(os.path.join(self.scratch, "stderr.txt"), "wb")
        preexec = die_with_parent
        if bound_by_modes and os.getuid() == 0:

            def preexec():
                die_with_parent()
                bound_by_file_modes()

            try:
                subprocess.run(["true"], preexec_fn=preexec, check=True, timeout=20)
            except (OSError, subprocess.SubprocessError) as error:
                raise Skipped(f"root cannot give up reading past file modes here: {error}")
        self.show_group = command is not None
        env = {**self.environment(), **(extra_env or {})}
        self.show = subprocess.Popen([command or self.args.linebeat, *arguments],
                                     cwd=self.workdir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.stdout, stderr=self.stderr, preexec_fn=preexec,
                                     start_new_session=self.show_group)
        self.started = time.monotonic()

    def stderr_text(self):
        self.stderr.flush()
        with open(os.path.join(self.scratch, "stderr.txt"), "rb") as f:
            return f.read().decode(errors="replace")

    def check_running(self, when):
        check(self.show.poll() is None,
              f"the show ended {when} with status {self.show.returncode}: {self.stderr_text()!r}")

    def screenshot(self):
        result = subprocess.run(
            ["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        check(result.returncode == 0 and len(result.stdout) == self.width * self.height * 3,
              "the screenshot failed")
        return Shot(self.width, self.height, result.stdout)

    def wait_for_logo(self):
        """Waits until the intro's first green shows; returns that screenshot."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            self.check_running("before its first frame")
            shot = self.screenshot()
            if shot.green_count() > 0:
                self.logo_seen = time.monotonic()
                return shot
            time.sleep(0.05)
        raise Failure("no green logo appeared within 20 seconds")

    def shot_at(self, seconds_after_logo):
        delay = self.logo_seen + seconds_after_logo - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        return self.screenshot()

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *arguments], env=self.environment(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        check(result.returncode == 0, f"xdotool {' '.join(arguments)} failed: {result.stderr!r}")
        return result.stdout.decode()

    def key(self, name):
        self.xdotool("key", name)

    def window_id(self):
        """The show's window; it may be unmapped for a moment while it changes between the screen
        and a window."""
        deadline = time.monotonic() + 5
        while True:
            result = subprocess.run(["xdotool", "search", "--classname", "^linebeat$"],
                                    env=self.environment(), stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, timeout=20)
            if result.returncode == 0 and result.stdout.split():
                return int(result.stdout.split()[0])
            check(time.monotonic() < deadline, "the show has no window")
            time.sleep(0.05)

    def point_at_window(self):
        self.xdotool("mousemove", "--window", str(self.window_id()), "20", "20")

    def window_geometry(self):
        """The show's window on the screen: (x, y, width, height)."""
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", str(self.window_id())).split():
            name, _, value = line.partition("=")
            values[name] = int(value)
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def window_shot(self):
        """A screenshot of the show's window alone."""
        _, _, width, height = self.window_geometry()
        result = subprocess.run(
            ["import", "-display", self.display, "-window", str(self.window_id()), "-depth", "8",
             "rgb:-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        check(result.returncode == 0 and len(result.stdout) == width * height * 3,
              "the screenshot of the window failed")
        return Shot(width, height, result.stdout)

    def wait_for(self, condition, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.05)
        raise Failure(f"{what} within {seconds} s")

    def kill_display(self):
        """Ends the X server under the running show, as a lost connection does."""
        self.xvfb.kill()
        self.xvfb.wait()

    def request_close(self):
        """Asks the window to close as a window manager does: WM_DELETE_WINDOW."""
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 12)]  # the rest of the XEvent union

        window = self.window_id()
        connection = x11.XOpenDisplay(self.display.encode())
        check(connection, "cannot connect to Xvfb")
        try:
            event = ClientMessage()
            event.type = 33  # ClientMessage
            event.window = window
            event.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
            event.format = 32
            event.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
            event.data[1] = 0  # CurrentTime
            check(x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event)) != 0,
                  "XSendEvent failed")
            x11.XFlush(connection)
        finally:
            x11.XCloseDisplay(connection)

    def check_no_files_written(self):
        written = os.listdir(self.workdir)
        check(not written, f"the show wrote into its working directory: {written!r}")

    def wait_for_exit(self, seconds, what):
        try:
            return self.show.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failure(f"the show did not end within {seconds} s {what}")


def check_logo_near_centre(shot, when):
    box = shot.green_box()
    check(box is not None, f"no green logo {when}")
    check(shot.is_pure_green_or_black(), f"the screen {when} holds colours other than green")
    (x0, y0, x1, y1), scale = frame_region(shot.width, shot.height)
    centre_x = (box[0] + box[2]) / 2
    centre_y = (box[1] + box[3]) / 2
    tolerance = 20 * scale
    check(abs(centre_x - (x0 + x1) / 2) <= tolerance and abs(centre_y - (y0 + y1) / 2) <= tolerance,
          f"the logo {when} is centred at ({centre_x:.0f}, {centre_y:.0f}), not on the screen's "
          f"centre ({(x0 + x1) / 2:.0f}, {(y0 + y1) / 2:.0f})")
    return box


def check_no_message(session):
    """The show wrote no message of its own (other libraries may warn on standard error)."""
    messages = [line for line in session.stderr_text().splitlines() if line.startswith("linebeat")]
    check(not messages, f"unexpected messages: {messages!r}")


def check_grew(early, late, what):
    check(late[2] - late[0] > 1.5 * (early[2] - early[0]),
          f"the logo did not grow {what}: width {early[2] - early[0]} then {late[2] - late[0]}")


def scenario_intro_logo(args, session_class=None):
    """The green logo appears at the centre of the screen and grows. session_class: the kind of
    session the show runs in (the Wine tests pass their own)."""
    with (session_class or Session)(args) as session:
        session.start_show()
        session.wait_for_logo()
        early = check_logo_near_centre(session.shot_at(0.3), "0.3 s into the intro")
        late = check_logo_near_centre(session.shot_at(1.1), "1.1 s into the intro")
        check_grew(early, late, "between 0.3 s and 1.1 s")
        session.check_running("during the intro")


def scenario_escape_in_intro(args, session_class=None):
    """Escape during the intro changes nothing: the show runs on and the logo keeps growing."""
    with (session_class or Session)(args) as session:
        session.start_show()
        session.wait_for_logo()
        before = check_logo_near_centre(session.shot_at(0.3), "before Escape")
        session.key("Escape")
        late = check_logo_near_centre(session.shot_at(1.2), "after Escape")
        session.check_running("after Escape during the intro")
        check_grew(before, late, "after Escape")


def scenario_system_key(args, session_class=None):
    """A system key during the intro ends the program with status 0."""
    with (session_class or Session)(args) as session:
        session.start_show()
        session.wait_for_logo()
        session.key(args.argument)
        status = session.wait_for_exit(session.EXIT_SECONDS, f"after {args.argument}")
        check(status == 0, f"exit status {status} after {args.argument}, not 0")
        check_no_message(session)
        session.check_no_files_written()


def scenario_stop_signal(args):
    """SIGINT and SIGTERM end the show cleanly, as a system key does: status 0."""
    number = getattr(signal, args.argument)
    with Session(args) as session:
        session.start_show()
        session.wait_for_logo()
        session.show.send_signal(number)
        status = session.wait_for_exit(5, f"after {args.argument}")
        check(status == 0, f"exit status {status} after {args.argument}, not 0")
        check_no_message(session)


def scenario_close_request(args):
    """A window manager's close request is refused; the keys still end the show."""
    with Session(args) as session:
        session.start_show()
        session.wait_for_logo()
        before = check_logo_near_centre(session.shot_at(0.3), "before the close request")
        session.request_close()
        late = check_logo_near_centre(session.shot_at(1.2), "after the close request")
        session.check_running("after a close request")
        check_grew(before, late, "after the close request")
        session.key("F10")
        status = session.wait_for_exit(5, "after F10")
        check(status == 0, f"exit status {status} after F10, not 0")


def scenario_no_audio_device(args):
    """Without a sound device the intro runs to its end, then the show says it cannot initialise
    the device (on standard error here, as no box can be shown) and fails."""
    with Session(args, audio_driver="linebeat-no-such-driver") as session:
        session.start_show()
        session.wait_for_logo()
        status = session.wait_for_exit(15, "after the intro without a sound device")
        ran = time.monotonic() - session.logo_seen
        check(ran >= 4.5, f"the show ended {ran:.1f} s after the intro began, before its end")
        messages = [line for line in session.stderr_text().splitlines()
                    if line.startswith("linebeat:")]
        check(messages == ["linebeat: Can't initialize device"],
              f"the show's messages on standard error: {messages!r}")
        check(status == EXIT_FATAL, f"exit status {status}, not the set-up failure {EXIT_FATAL}")


def scenario_music_ends(args, session_class=None):
    """With a module of three seconds the show runs its intro, plays the music with sound and
    effects, and ends by itself with the music: exit status 1. With the argument "file" the
    module is song.xm, named on the command line."""
    name = "song.xm" if args.argument == "file" else "vomak.xm"
    with (session_class or Session).with_sound(args) as session:
        session.write_module(3, name)
        session.start_show(arguments=[name] if name != "vomak.xm" else [])
        session.wait_for_logo()
        shot = session.shot_at(6.5)
        session.check_running("during the music")
        check(not shot.is_pure_green_or_black() or shot.green_count() > 0,
              "the screen is black 1.5 s into the music")
        status = session.wait_for_exit(session.MUSIC_END_SECONDS, "after the music's end")
        ran = time.monotonic() - session.logo_seen
        check(status == 1, f"exit status {status} at the music's end, not 1")
        check(7.0 <= ran <= session.MUSIC_END_LATEST,
              f"the show ended {ran:.1f} s after the intro began")
        check(os.listdir(session.workdir) == [name], "the show wrote into its directory")
        seconds, loudest = session.sound()
        check(loudest > 1000, "the sound played was silent")
        check(session.SOUND_LEAST <= seconds <= 4.5,
              f"{seconds:.2f} s of sound were played, not about 3 s")


def scenario_escape_in_show(args, session_class=None):
    """Escape during the music stops the sound at once and ends the show with exit status 0."""
    with (session_class or Session).with_sound(args) as session:
        session.write_module(30)
        session.start_show()
        session.wait_for_logo()
        session.shot_at(7.0)
        session.check_running("during the music")
        session.key("Escape")
        pressed = time.monotonic()
        status = session.wait_for_exit(session.EXIT_SECONDS, "after Escape in the show")
        check(status == 0, f"exit status {status} after Escape, not 0")
        session.check_sound_stopped_at(pressed)


def scenario_no_music(args):
    """Without vomak.xm the show stays black after the intro, and Escape ends it with 0."""
    with Session(args, audio_driver="dummy") as session:
        session.start_show()
        session.wait_for_logo()
        for seconds in (5.8, 6.6):
            shot = session.shot_at(seconds)
            session.check_running("after the intro without music")
            check(shot.green_count() == 0 and shot.is_pure_green_or_black(),
                  f"the screen is not black {seconds} s after the intro began")
        session.key("Escape")
        status = session.wait_for_exit(5, "after Escape in the show")
        check(status == 0, f"exit status {status} after Escape, not 0")
        check_silent_show_line(session, BAD_MUSIC_REASONS["missing"])


def write_mod(path):
    """A four-channel ProTracker module of 32 rows (about 3.8 s): the kick (5) on every fourth
    row, the bass (1) on the others, the pads (8) on the first; then the pattern breaks and the
    song ends."""
    tone = bytes((40 if (i // 16) % 2 else 216) for i in range(2000))  # a square wave, signed
    data = bytearray(b"linebeat e2e".ljust(20, b"\0"))
    for number in range(1, 32):
        if number in (1, 5, 8):
            data += f"tone {number}".encode().ljust(22, b"\0")
            data += struct.pack(">HBBHH", len(tone) // 2, 0, 64, 0, len(tone) // 2)
        else:
            data += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    data += bytes([1, 127]) + bytes(128) + b"M.K."

    def cell(sample, period, effect=0, parameter=0):
        return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                      ((sample & 0x0F) << 4) | effect, parameter])

    silent = cell(0, 0)
    for row in range(64):
        kick = row % 4 == 0
        channels = [cell(5 if kick else 1, 214 if kick else 428), silent,
                    cell(8, 856) if row == 0 else silent,
                    cell(0, 0, 0xD, 0) if row == 31 else silent]
        data += b"".join(channels)
    with open(path, "wb") as f:
        f.write(bytes(data) + tone * 3)


def scenario_play_file(args):
    """linebeat FILE plays FILE instead of vomak.xm, by the same start-up: a MOD module with its
    effects, or a FLAC stream with sound only; each to its end, status 1."""
    kind = args.argument
    with Session(args, audio_driver="disk") as session:
        if kind == "mod":
            path, seconds = os.path.join(session.scratch, "song.mod"), 3.84
            write_mod(path)
        else:
            path, seconds = session.write_sound("song.flac", 3), 3.0
        session.start_show(arguments=[path])
        session.wait_for_logo()
        shot = session.shot_at(6.0)
        session.check_running("during the music")
        if kind == "mod":
            check(shot.green_count() > 0 or not shot.is_pure_green_or_black(),
                  "no effect shows 1 s into the module")
        loudest = session.check_music_ended(seconds)
        check(loudest > 1000, "the sound played was silent")
        check_no_message(session)
        session.check_no_files_written()


def scenario_playlist(args):
    """Several FILEs play one after the other after one intro, a file that is no music skipped
    with its one line ("files"); a folder plays its music files in name order ("folder"); the
    show ends after the last, status 1, having played each one's sound."""
    with Session(args, audio_driver="disk") as session:
        if args.argument == "folder":
            folder = os.path.join(session.scratch, "music")
            os.mkdir(folder)
            write_mod(os.path.join(folder, "b.mod"))
            shutil.move(session.write_sound("a.flac", 2), os.path.join(folder, "a.flac"))
            with open(os.path.join(folder, "notes.txt"), "w") as f:
                f.write("not music\n")
            arguments, seconds, expected = [folder + "/"], 2 + 3.84, []
        else:
            first = session.write_sound("first.flac", 2)
            junk = os.path.join(session.scratch, "junk.bin")
            with open(junk, "wb") as f:
                f.write(random.Random(7).randbytes(4096))
            last = os.path.join(session.scratch, "last.mod")
            write_mod(last)
            arguments, seconds = [first, junk, last], 2 + 3.84
            expected = [f"linebeat: {junk}: neither a module nor a sound file; skipped"]
        session.start_show(arguments=arguments)
        session.wait_for_logo()
        loudest = session.check_music_ended(seconds)
        check(loudest > 1000, "the sound played was silent")
        lines = [line for line in session.stderr_text().splitlines()
                 if line.startswith("linebeat")]
        check(lines == expected, f"the show's messages {lines!r}, not {expected!r}")
        session.check_no_files_written()


def scenario_loop(args):
    """--loop starts the list again after its last file, and --no-intro starts the music at once:
    two modules of 2 s each give sound past their 4 s, and Escape then ends the show with 0."""
    with Session(args, audio_driver="disk") as session:
        session.write_module(2, "one.xm")
        session.write_module(2, "two.xm")
        session.start_show(arguments=["--no-intro", "--loop", "one.xm", "two.xm"])
        session.wait_for(lambda: os.path.exists(session.audio_file) and
                         session.sound()[0] >= 5.5, 15, "the list did not play on past its end")
        session.check_running("round the list again")
        session.key("Escape")  # with no intro, Escape ends the show at once
        status = session.wait_for_exit(session.EXIT_SECONDS, "after Escape")
        check(status == 0, f"exit status {status} after Escape, not 0")
        played, loudest = session.sound()
        check(loudest > 1000, "the sound played was silent")


def scenario_no_intro(args):
    """--no-intro: the music from the start: a module of 3 s ends the show, status 1, about 3 s
    after it began, where the intro alone takes 5."""
    with Session(args, audio_driver="disk") as session:
        session.write_module(3, "song.xm")
        session.start_show(arguments=["--no-intro", "song.xm"])
        session.wait_for_exit(15, "after its music's end")
        status = session.show.returncode
        ran = time.monotonic() - session.started
        check(status == 1, f"exit status {status} at the music's end, not 1")
        check(ran < 5.0, f"the show ran {ran:.1f} s: the music did not start at once")
        played, loudest = session.sound()
        check(loudest > 1000 and 2.5 <= played <= 4.5,
              f"{played:.2f} s of sound were played, not about 3 s")


def sound_blocks(session, seconds=0.1):
    """The recorded sound in blocks of the given seconds: the loudest sample of each."""
    data = open(session.audio_file, "rb").read() if os.path.exists(session.audio_file) else b""
    samples = memoryview(data[: len(data) // 4 * 4]).cast("h")
    block = int(44100 * seconds) * 2
    return [max((abs(v) for v in samples[i : i + block]), default=0)
            for i in range(0, len(samples), block)]


def scenario_pause(args):
    """Space pauses and resumes, in the intro and in the music: while paused the screen stands
    still and the sound stops (the recording holds silence as long as the pause), and afterwards
    the show goes on; Escape then ends it with 0."""
    with Session(args, audio_driver="disk") as session:
        path = session.write_sound("tone.flac", 20)
        session.start_show(arguments=[path])
        session.wait_for_logo()
        session.shot_at(0.5)
        session.key("space")
        time.sleep(0.2)
        frozen = session.screenshot().green_mask
        time.sleep(1.0)
        check(session.screenshot().green_mask == frozen, "the intro went on while paused")
        session.key("space")
        time.sleep(0.5)
        check(session.screenshot().green_mask != frozen, "the intro did not go on after the pause")
        # The music starts 5 s after the logo, later by the pause of about 1.2 s.
        session.shot_at(8.5)
        session.check_running("during the music")
        session.key("space")
        paused = time.monotonic()
        time.sleep(2.0)
        session.key("space")
        resumed = time.monotonic()
        time.sleep(1.0)
        session.key("Escape")
        status = session.wait_for_exit(session.EXIT_SECONDS, "after Escape")
        check(status == 0, f"exit status {status} after Escape, not 0")
        blocks = sound_blocks(session)
        silent = [i for i, loudest in enumerate(blocks) if loudest == 0]
        check(silent, "the sound never stopped")
        first, last = silent[0], silent[-1]
        gap = (last - first + 1) * 0.1
        check(all(blocks[i] == 0 for i in range(first, last + 1)),
              "the sound came and went during the pause")
        check(abs(gap - (resumed - paused)) <= 0.4,
              f"{gap:.1f} s of silence for a pause of {resumed - paused:.1f} s")
        check(max(blocks[:first]) > 1000 and max(blocks[last + 1 :]) > 1000,
              "no sound before or after the pause")


def scenario_volume(args):
    """- and + change the volume in steps of 10 %, shown on standard error: five steps down halve
    the recorded level, never drawn into the frame."""
    with Session(args, audio_driver="disk") as session:
        path = session.write_sound("tone.flac", 20)
        session.start_show(arguments=["--no-intro", path])
        time.sleep(1.5)
        session.check_running("during the music")
        for _ in range(5):
            session.key("minus")
        time.sleep(1.5)
        session.key("plus")
        time.sleep(1.0)
        session.key("Escape")
        status = session.wait_for_exit(session.EXIT_SECONDS, "after Escape")
        check(status == 0, f"exit status {status} after Escape, not 0")
        blocks = sound_blocks(session)
        levels = sorted(set(blocks[2:-2]))
        full = max(blocks)
        check(full > 10000, f"the tone's level is {full}")
        check(any(abs(level - full * 0.5) <= full * 0.02 for level in levels),
              f"no stretch at half the level {full}: {levels}")
        check(any(abs(level - full * 0.6) <= full * 0.02 for level in levels),
              f"no stretch at 60 % of the level {full}: {levels}")
        lines = [line for line in session.stderr_text().splitlines()
                 if line.startswith("linebeat")]
        expected = [f"linebeat: volume {v} %" for v in (90, 80, 70, 60, 50, 60)]
        check(lines == expected, f"the show's lines {lines!r}, not {expected!r}")


def scenario_seek(args):
    """Right seeks 5 s forward in a module and Left 5 s back: a module of 10 s with one of each
    plays 10 s of sound in all and ends with status 1; with Right alone it ends 5 s early."""
    with Session(args, audio_driver="disk") as session:
        session.write_module(10, "song.xm")
        keys = ["Right"] if args.argument == "forward" else ["Right", "Left"]
        session.start_show(arguments=["--no-intro", "song.xm"])
        for key in keys:
            time.sleep(1.0)
            session.key(key)
        status = session.wait_for_exit(15, "after the music's end")
        check(status == 1, f"exit status {status} at the music's end, not 1")
        played, loudest = session.sound()
        expected = 5.0 if args.argument == "forward" else 10.0
        check(loudest > 1000, "the sound played was silent")
        check(abs(played - expected) <= 0.8,
              f"{played:.2f} s of sound were played, not about {expected} s")


def scenario_next_previous(args):
    """N plays the next file of the list at once and P the one before it from its start: with two
    modules of 2 s, N at 0.7 s plays 2.7 s in all; N then P (at 1.4 s) plays 5.4 s."""
    with Session(args, audio_driver="disk") as session:
        session.write_module(2, "a.xm")
        session.write_module(2, "b.xm")
        keys = ["n"] if args.argument == "next" else ["n", "p"]
        session.start_show(arguments=["--no-intro", "a.xm", "b.xm"])
        for key in keys:
            time.sleep(0.7)
            session.key(key)
        status = session.wait_for_exit(15, "after the list's end")
        check(status == 1, f"exit status {status} at the list's end, not 1")
        played, _ = session.sound()
        expected = 2.7 if args.argument == "next" else 5.4
        check(abs(played - expected) <= 0.6,
              f"{played:.2f} s of sound were played, not about {expected} s")


def scenario_react(args):
    """linebeat --react FILE: a recording's own sound drives the effects, so the screen is lit
    while it plays (without --react a recording plays over a black screen), and the show ends
    with it, status 1. With a module ("module"), its instruments arm the effects their sounds
    fit, and --react says nothing."""
    kind = args.argument
    with Session(args, audio_driver="disk") as session:
        if kind == "module":
            session.write_module(3)
            session.start_show(arguments=["--react"])
            path, seconds = "vomak.xm", 3.0
        else:
            path, seconds = session.write_recording("band.flac", 4), 4.0
            session.start_show(arguments=["--react", path])
        session.wait_for_logo()
        # The music starts when the intro ends, 5 s after the logo first shows.
        lit = [session.shot_at(at).lit_count() for at in (5.8, 6.4, 7.0, 7.6)]
        session.check_running("during the music")
        check(max(lit) > 0, f"the screen stayed black while the music played ({lit})")
        session.check_music_ended(seconds)
        lines = [line for line in session.stderr_text().splitlines()
                 if line.startswith("linebeat")]
        check(not lines, f"unexpected messages: {lines!r}")
        if kind == "module":
            check(os.listdir(session.workdir) == ["vomak.xm"], "the show wrote into its directory")
        else:
            session.check_no_files_written()


def scenario_long_stream(args):
    """A 20-minute FLAC streams: its sound starts when the intro ends, as a module's would, the
    memory stays within 50 MB of the intro's, and Escape in the show stops it at once."""
    with Session(args, audio_driver="disk") as session:
        path = session.write_sound("long.flac", 20 * 60)
        session.start_show(arguments=[path])
        session.wait_for_logo()
        session.shot_at(4.0)
        intro_kb = session.peak_memory_kb()
        session.shot_at(6.5)
        session.check_running("during the stream")
        show_kb = session.peak_memory_kb()
        session.key("Escape")
        sent = time.monotonic()
        pressed = sent - session.logo_seen
        stopped = session.sound_stopped_since(sent)
        status = session.wait_for_exit(5, "after Escape in the show")
        check(status == 0, f"exit status {status} after Escape, not 0")
        check(show_kb - intro_kb <= 50 * 1024,
              f"the stream took {(show_kb - intro_kb) / 1024:.0f} MB beside the intro's "
              f"{intro_kb / 1024:.0f} MB")
        played, loudest = session.sound()
        check(loudest > 1000, "the sound played was silent")
        # The music starts 5 s into the intro, which began at most a few screenshots before the
        # logo was seen: a late start plays less, a late stop more. (Measured: 0.1 to 0.2 s more
        # than on_time on an idle machine; a stream decoded whole before it starts plays seconds
        # less. The margins leave room for a busy machine's late screenshots and SDL's disk
        # driver, which runs a little slower than real time.)
        on_time = pressed - 5.0
        check(played >= on_time - 0.25,
              f"{played:.2f} s of sound were played by Escape {on_time:.2f} s after the intro's "
              f"end: the stream started late")
        check(played <= on_time + 0.6,
              f"{played:.2f} s of sound were played, Escape came {on_time:.2f} s after the "
              f"intro's end: the sound did not stop with the key")
        # The disk driver writes a buffer every 11.6 ms while the sound plays; the last one
        # comes within a buffer of the sound's stop.
        check(stopped <= 0.15, f"the sound stopped {1000 * stopped:.0f} ms after Escape")
        print(f"{played:.2f} s of sound by Escape {on_time:.2f} s after the intro's end; sound "
              f"stopped {1000 * stopped:.0f} ms after Escape; peak memory "
              f"{intro_kb / 1024:.1f} MB in the intro, {show_kb / 1024:.1f} MB in the show")
        check_no_message(session)


def scenario_window(args):
    """--window: a window of its own size, not the screen's, whose picture scaled back is a frame
    that the capture tool renders."""
    with Session(args, width=1280, height=1024, audio_driver="dummy") as session:
        session.start_show(arguments=["--window"])
        session.wait_for_logo()
        _, _, width, height = session.window_geometry()
        check((width, height) != (1280, 1024) and width < 1280 and height < 1024,
              f"the window is {width} x {height}, on a screen of 1280 x 1024")
        check(abs(width * 480 - height * 640) <= 640, f"the window of {width} x {height} is not "
                                                      "of the frame's aspect")
        # Exactly: every lit pixel of the window, sampled back to 640 x 480, is the captured
        # frame's. A screenshot taken while a frame is presented may hold two frames, so a
        # second one is taken then.
        for attempt, seconds in enumerate((0.8, 1.6)):
            session.shot_at(seconds)
            shot = session.window_shot()
            session.check_running("during the intro in a window")
            differing = check_matches_capture(args.capture, shot,
                                              os.path.join(session.scratch, str(attempt)))
            if differing == 0:
                break
        check(differing == 0, f"{differing} pixels of the window differ from the closest frame")
        session.point_at_window()  # with no window manager, the keys go where the pointer is
        session.key("F10")
        status = session.wait_for_exit(5, "after F10")
        check(status == 0, f"exit status {status} after F10 in a window, not 0: "
                           f"{session.stderr_text()!r}")


def scenario_f11(args):
    """F11 turns the screen into a window and back, at any time; the show runs on and its keys
    still act."""
    with Session(args, audio_driver="dummy") as session:
        session.start_show()
        session.wait_for_logo()
        check(session.window_geometry()[2:] == (1024, 768), "the show does not cover the screen")
        session.key("F11")
        session.wait_for(lambda: session.window_geometry()[2] < 1024, 5,
                         "F11 did not turn the screen into a window")
        session.point_at_window()
        check_logo_near_centre(session.window_shot(), "in the window after F11")
        session.key("F11")
        session.wait_for(lambda: session.window_geometry()[2:] == (1024, 768), 5,
                         "F11 did not give the screen back")
        session.check_running("after F11 twice")

        def centred_on_screen():
            try:
                check_logo_near_centre(session.screenshot(), "on the screen after F11 twice")
                return True
            except Failure:
                return False

        # The picture follows the window's new size with the frames after it.
        session.wait_for(centred_on_screen, 3, "the logo is not in the screen's centre after F11 "
                                               "twice")
        session.point_at_window()
        session.key("alt")
        status = session.wait_for_exit(5, "after Alt")
        check(status == 0, f"exit status {status} after Alt, not 0")
        check_no_message(session)


def scenario_f11_restores(args):
    """F11 from a window to the screen and back gives the window the size and place the user had
    given it, not the size it opened with."""
    with Session(args, audio_driver="dummy") as session:
        session.start_show(arguments=["--window"])
        session.wait_for_logo()
        window = str(session.window_id())
        wanted = (37, 41, 500, 400)
        session.xdotool("windowsize", window, str(wanted[2]), str(wanted[3]))
        session.xdotool("windowmove", window, str(wanted[0]), str(wanted[1]))
        session.wait_for(lambda: session.window_geometry() == wanted, 5,
                         "the window did not take the size and place given to it")
        time.sleep(0.3)  # the show hears of its new size and place
        session.point_at_window()
        session.key("F11")
        session.wait_for(lambda: session.window_geometry() == (0, 0, 1024, 768), 5,
                         "F11 did not make the window the screen")
        session.key("F11")
        session.wait_for(lambda: session.window_geometry() == wanted, 5,
                         f"F11 back to a window gave {session.window_geometry()}, not {wanted}")
        session.check_running("after F11 twice")
        session.point_at_window()
        session.key("F10")
        status = session.wait_for_exit(5, "after F10")
        check(status == 0, f"exit status {status} after F10, not 0")


def scenario_close_button(args):
    """In a window the close button ends the program as Alt does: status 0."""
    with Session(args, audio_driver="dummy") as session:
        session.start_show(arguments=["--window"])
        session.wait_for_logo()
        session.request_close()
        status = session.wait_for_exit(5, "after the close button of its window")
        check(status == 0, f"exit status {status} after the close button, not 0")
        check_no_message(session)


EXIT_DISPLAY_LOST = 8  # the display went away while the program ran


def scenario_display_lost(args):
    """The X server ends under the show, in the intro or during the music: the program stops the
    sound, says so in one line and ends with its own status, not a crash."""
    with Session(args, audio_driver="disk") as session:
        if args.argument == "show":
            session.write_module(30)
        session.start_show()
        session.wait_for_logo()
        session.shot_at(1.0 if args.argument == "intro" else 6.5)
        session.check_running(f"in the {args.argument}")
        session.kill_display()
        status = session.wait_for_exit(10, "after its display went away")
        check(status == EXIT_DISPLAY_LOST,
              f"exit status {status} when the display went away, not {EXIT_DISPLAY_LOST}: "
              f"{session.stderr_text()!r}")
        lines = [line for line in session.stderr_text().splitlines()
                 if line.startswith("linebeat")]
        check(lines == ["linebeat: the display went away (the X server closed the connection)"],
              f"the show's messages: {lines!r}")
        if args.argument == "show":
            played, loudest = session.sound()
            check(loudest > 1000 and played < 3.0,
                  f"{played:.2f} s of sound were played by the time the display went away")


def scenario_message_box(args):
    """With nothing to set the box aside, a failure shows its message in a box on the X display
    (a bare X server has no font packages: the box needs none), and closing it ends the
    program."""
    with Session(args, audio_driver="linebeat-no-such-driver", message_boxes=True) as session:
        session.start_show()
        session.wait_for_logo()
        boxes = []

        def box_shown():
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname",
                                     "^linebeat-message$"], env=session.environment(),
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    timeout=20)
            boxes[:] = result.stdout.split()
            return bool(boxes)

        session.wait_for(box_shown, 15, "no message box showed")
        session.check_running("while its message box shows")
        shot = session.screenshot()
        white = sum(1 for r, g, b in zip(shot.red, shot.green, shot.blue) if r == g == b == 255)
        check(white > 10000, f"the box is not on the screen ({white} white pixels)")
        session.key("Return")  # the box has the keyboard
        status = session.wait_for_exit(5, "after its box was closed")
        check(status == EXIT_FATAL, f"exit status {status}, not {EXIT_FATAL}")
        messages = [line for line in session.stderr_text().splitlines()
                    if line.startswith("linebeat:")]
        check(not messages, f"the message went to standard error, not into the box: {messages!r}")


def scenario_destroyed_window(args):
    """Another program destroys the show's window (a window manager's forced close), in the intro
    or during the music: the show takes it as a close, stops the sound and ends with status 0 and
    one line, never an abort."""
    with Session(args, audio_driver="disk") as session:
        if args.argument == "show":
            session.write_module(30)
        session.start_show()
        session.wait_for_logo()
        session.shot_at(1.0 if args.argument == "intro" else 6.5)
        session.check_running(f"in the {args.argument}")
        session.xdotool("windowclose", str(session.window_id()))
        destroyed = time.monotonic()
        status = session.wait_for_exit(session.EXIT_SECONDS, "after its window was destroyed")
        check(status == 0, f"exit status {status} when its window was destroyed, not 0: "
                           f"{session.stderr_text()!r}")
        lines = [line for line in session.stderr_text().splitlines()
                 if line.startswith("linebeat") or "X Error" in line or "terminate" in line]
        check(lines == ["linebeat: the window was destroyed by another program; the show ends"],
              f"the show's messages: {lines!r}")
        if args.argument == "show":
            session.check_sound_stopped_at(destroyed)


def scenario_box_ends(args):
    """A message box is no trap: a signal ("SIGTERM", "SIGINT"), its window's destruction
    ("destroyed") or the display's loss ("display_lost") ends it, and the program then ends
    with the status of its message, within a second of the signal."""
    how = args.argument
    with Session(args, audio_driver="linebeat-no-such-driver", message_boxes=True) as session:
        session.start_show()
        session.wait_for_logo()
        boxes = []

        def box_shown():
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname",
                                     "^linebeat-message$"], env=session.environment(),
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    timeout=20)
            boxes[:] = result.stdout.split()
            return bool(boxes)

        session.wait_for(box_shown, 15, "no message box showed")
        session.check_running("while its message box shows")
        if how in ("SIGTERM", "SIGINT"):
            session.show.send_signal(getattr(signal, how))
        elif how == "destroyed":
            session.xdotool("windowclose", boxes[0].decode())
        else:
            session.kill_display()
        sent = time.monotonic()
        status = session.wait_for_exit(session.EXIT_SECONDS, f"after {how} with its box up")
        took = time.monotonic() - sent
        check(status == EXIT_FATAL, f"exit status {status} after {how}, not {EXIT_FATAL}: "
                                    f"{session.stderr_text()!r}")
        check(took <= 1.0, f"the program ended {took:.2f} s after {how}")


def make_bad_music(session, kind):
    """Puts a vomak.xm that is no music into the show's directory; returns whether the show must
    be bound by file modes to find it unreadable."""
    path = os.path.join(session.workdir, "vomak.xm")
    if kind in ("truncated", "huge", "unreadable"):
        session.write_module(3)
    if kind == "empty":
        open(path, "wb").close()
    elif kind == "truncated":
        os.truncate(path, 350)  # cut inside its patterns
    elif kind == "random":
        with open(path, "wb") as f:
            f.write(random.Random(7).randbytes(4096))
    elif kind == "huge":
        os.truncate(path, 5 << 30)  # the module, then 5 GB of nothing that takes no room
    elif kind == "directory":
        os.mkdir(path)
    elif kind == "pipe":
        os.mkfifo(path)
    elif kind == "unreadable":
        os.chmod(path, 0)
    else:
        raise Failure(f"no bad music of the kind {kind!r}")
    return kind == "unreadable"


def scenario_bad_music(args):
    """With a vomak.xm that cannot play the show runs its intro, stays black and silent after it,
    and Escape ends it with status 0; it writes nothing."""
    with Session(args, audio_driver="dummy") as session:
        bound_by_modes = make_bad_music(session, args.argument)
        before = sorted(os.listdir(session.workdir))
        session.start_show(bound_by_modes=bound_by_modes)
        session.wait_for_logo()
        shot = session.shot_at(5.8)
        session.check_running("after the intro with music that cannot play")
        check(shot.green_count() == 0 and shot.is_pure_green_or_black(),
              "the screen is not black after the intro")
        session.key("Escape")
        status = session.wait_for_exit(5, "after Escape in the show")
        check(status == 0, f"exit status {status} after Escape, not 0: {session.stderr_text()!r}")
        check(sorted(os.listdir(session.workdir)) == before, "the show wrote into its directory")
        check_silent_show_line(session, BAD_MUSIC_REASONS[args.argument])


# What the show's one line on standard error says of each kind of bad music.
BAD_MUSIC_REASONS = {
    "missing": "No such file or directory",
    "empty": "neither a module nor a sound file",
    "truncated": "the module is corrupt or truncated",
    "random": "neither a module nor a sound file",
    "huge": "5368709120 bytes, too large for a module",
    "directory": "is a directory",
    "pipe": "not a regular file",
    "unreadable": "Permission denied",
}


def check_silent_show_line(session, reason, name="vomak.xm"):
    """The show said once, on standard error, that the music cannot play, why, and that it runs
    silent."""
    lines = [line for line in session.stderr_text().splitlines() if line.startswith("linebeat")]
    expected = f"linebeat: {name}: {reason}; the show runs silent"
    check(lines == [expected], f"the show's messages {lines!r}, not [{expected!r}]")


def scenario_matches_capture(args, session_class=None):
    """Early in the intro the screen shows what the capture tool renders for one of the ticks 0
    to 99, scaled into the middle of the screen with black bars beside it."""
    with (session_class or Session).letterboxed(args) as session:
        session.start_show()
        session.wait_for_logo()
        shot = session.shot_at(0.8)
        session.check_running("during the intro")
        region, _ = frame_region(shot.width, shot.height)
        check(shot.black_outside(region), "the bars beside the frame are not black")
        check_matches_capture(args.capture, shot, session.scratch)


def check_matches_capture(capture, shot, scratch):
    """The frame on the screen is one that the capture tool renders for the ticks 0 to 99."""
    screen = as_bits(frame_mask(shot))
    check(screen.bit_count() >= 100, "too little of the logo on the screen to compare")

    os.makedirs(scratch, exist_ok=True)
    frames = os.path.join(scratch, "frames")
    events = os.path.join(scratch, "no-notes.txt")
    open(events, "w").close()
    result = subprocess.run([capture, "--events", events, "--frames", "199", "--png",
                             frames], cwd=scratch, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=45)
    check(result.returncode == 0, f"linebeat-capture failed: {result.stderr!r}")
    names = sorted(n for n in os.listdir(frames) if n.endswith(".png"))
    check(len(names) == 199, f"linebeat-capture wrote {len(names)} frames, not 199")
    result = subprocess.run(
        ["convert", *[os.path.join(frames, n) for n in names], "-channel", "G", "-separate",
         "-depth", "8", "gray:-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        timeout=45)
    check(result.returncode == 0 and len(result.stdout) == len(names) * FRAME_W * FRAME_H,
          f"cannot read the captured frames: {result.stderr!r}")

    screen_grown = dilated(screen)
    best = None
    size = FRAME_W * FRAME_H
    for index, name in enumerate(names):
        frame = as_bits(result.stdout[index * size : (index + 1) * size].translate(Shot.LIT))
        score = max(unmatched_share(screen, dilated(frame)),
                    unmatched_share(frame, screen_grown))
        differing = (screen ^ frame).bit_count()
        if best is None or score < best[0] or (score == best[0] and differing < best[2]):
            best = (score, name, differing)
    check(best[0] <= 0.03,
          f"no captured frame matches the screen: the closest, {best[1]}, leaves "
          f"{100 * best[0]:.1f} % of the lit pixels unmatched")
    print(f"closest captured frame: {best[1]}, {100 * best[0]:.2f} % unmatched, "
          f"{best[2]} pixels differ")
    return best[2]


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


LISTEN_RATE = 44100
LISTEN_LATEST_MS = 40  # the latest a note may fire after its sound left the sound server
# The effects a sound may arm besides its own at the same moment: a kick on a bar's first beat the
# fractal, a hat half-way between beats the crosshair, a loud snare or hat the bloom or the star.
LISTEN_COMPANIONS = {5: {8}, 3: {13, 7, 12}, 10: {7, 12}, 1: set()}


class Listening:
    """A show listening (linebeat --listen) on a PulseAudio daemon of its own, and a recording of
    the tests' own whose sounds and their effects are known (linebeat-test-recording turns)."""

    def __init__(self, session, seconds):
        check(shutil.which("pulseaudio") and shutil.which("paplay"),
              "pulseaudio and paplay are needed (scripts/install-deps test)")
        self.session = session
        try:
            self.daemon = PulseDaemon(session.scratch, preexec_fn=die_with_parent)
        except RuntimeError as error:
            raise Failure(str(error))
        self.path = os.path.join(session.scratch, "turns.wav")
        result = subprocess.run([session.args.test_recording, self.path, str(seconds), "turns"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        check(result.returncode == 0, f"the recording was not written: {result.stderr!r}")
        lines = result.stdout.decode().split("\n")
        self.first_sound = int(lines[0].split()[1])
        self.onsets = [tuple(int(v) for v in line.split()) for line in lines[1:] if line]

    def close(self):
        self.daemon.stop()

    def start(self, arguments, env=None):
        """Starts the show with the arguments and waits until the intro is over."""
        self.session.start_show(arguments=arguments, extra_env={
            **(env if env is not None else self.daemon.environment({})),
            "LINEBEAT_LISTEN_TRACE": "1"})
        self.session.wait_for_logo()
        self.session.shot_at(5.5)
        self.session.check_running("as it began to listen")

    def listener_cpu_seconds(self):
        """The CPU time of the show's recording thread (PulseAudio's threaded main loop, which
        analyses what it records) so far."""
        for task in os.listdir(f"/proc/{self.session.show.pid}/task"):
            try:
                with open(f"/proc/{self.session.show.pid}/task/{task}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{self.session.show.pid}/task/{task}/comm") as f:
                    name = f.read().strip()
            except OSError:
                continue
            if name == "threaded-ml":
                return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        raise Failure("the show has no recording thread")

    def play(self, shots=()):
        """Plays the recording into the null sink; screenshots at the seconds after its start
        given in shots. Returns them."""
        player = subprocess.Popen(["paplay", f"--device={self.daemon.sink}", self.path],
                                  env=self.daemon.environment(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  preexec_fn=die_with_parent)
        began = time.monotonic()
        taken = []
        for at in shots:
            time.sleep(max(0.0, began + at - time.monotonic()))
            taken.append(self.session.screenshot())
        try:
            _, err = player.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            player.kill()
            raise Failure("paplay did not end")
        check(player.returncode == 0, f"paplay failed: {err!r}")
        time.sleep(0.3)  # the last sounds' notes
        return taken

    def end(self):
        self.session.key("Escape")
        status = self.session.wait_for_exit(Session.EXIT_SECONDS, "after Escape")
        check(status == 0, f"exit status {status} after Escape, not 0: "
                           f"{self.session.stderr_text()!r}")

    def trace(self):
        """What the show's trace says: the frame of the first sound it recorded, its notes
        (instrument, frame, fired at, in seconds of the monotonic clock) and when frames of the
        recording left the server ((frame, seconds))."""
        first, notes, left = None, [], []
        for line in self.session.stderr_text().splitlines():
            words = line.split()
            if line.startswith("listen: first sound at frame"):
                first = int(words[-1])
            elif line.startswith("listen: note"):
                notes.append((int(words[2]), int(words[5]), int(words[8]) / 1e9))
            elif line.startswith("listen: frame"):
                left.append((int(words[2]), int(words[-1]) / 1e9))
        check(first is not None and left, "the show's trace says it heard nothing")
        return first, notes, left

    def problems(self):
        return [line for line in self.session.stderr_text().splitlines()
                if line.startswith("linebeat")]

    def match(self):
        """Pairs each known sound with the note of its effect that the show fired: (lateness in
        ms after the sound left the server, or None when none fired within 100 ms; the extra
        notes, which no sound accounts for)."""
        first, notes, left = self.trace()
        offset = first - self.first_sound  # the recording's frame 0 in the show's recording
        used = [False] * len(notes)

        def left_at(frame):
            nearest = min(left, key=lambda entry: abs(entry[0] - frame))
            return nearest[1] + (frame - nearest[0]) / LISTEN_RATE

        lateness = []
        for frame, instrument in self.onsets:
            sounded = left_at(frame + offset)
            found = None
            for i, (heard, _, fired) in enumerate(notes):
                if not used[i] and heard == instrument and -0.01 <= fired - sounded <= 0.1:
                    used[i] = True
                    found = 1000 * (fired - sounded)
                    # What the same sound armed beside its own effect is no extra.
                    for j, (other, _, at) in enumerate(notes):
                        if not used[j] and other in LISTEN_COMPANIONS[instrument] and \
                                abs(at - fired) <= 0.005:
                            used[j] = True
                    break
            lateness.append(found)
        extra = [notes[i] for i in range(len(notes)) if not used[i]]
        return lateness, extra

    def as_the_show_heard_it(self):
        """The recording as the show recorded it, from its first frame: with the silence it
        heard before the recording began. Its path."""
        first, _, _ = self.trace()
        path = os.path.join(self.session.scratch, "heard.wav")
        with wave.open(self.path, "rb") as played, wave.open(path, "wb") as heard:
            heard.setparams(played.getparams())
            heard.writeframes(b"\0" * 4 * (first - self.first_sound))
            heard.writeframes(played.readframes(played.getnframes()))
        return path


def scenario_listen(args):
    """linebeat --listen plays along with what the computer plays: a recording of kicks, snares,
    hats and bass notes played into the null sink of a PulseAudio daemon of the test's own, the
    show listening to its monitor. At least 80 % of the sounds fire their effect within 40 ms of
    leaving the server (the show's trace against the server's latency), at most 10 % more notes
    come, linebeat-capture --react=live finds the same instruments in the same order in the
    recording, and the recording thread's CPU stays within 5 % of a core. With "mic" the show
    listens to the default input (the sink's monitor made the default source), with "named" to
    the monitor named; both light the effects."""
    kind = args.argument or "monitor"
    seconds = 12 if kind == "monitor" else 5
    with Session(args) as session:
        listening = Listening(session, seconds)
        try:
            monitor = f"{listening.daemon.sink}.monitor"
            if kind == "mic":
                listening.daemon.pactl("set-default-source", monitor)
            arguments = {"monitor": ["--listen"], "mic": ["--listen", "mic"],
                         "named": ["--listen", monitor]}[kind]
            listening.start(arguments)
            cpu_before = listening.listener_cpu_seconds()
            began = time.monotonic()
            shots = listening.play(shots=[at / 10 for at in range(5, 40, 3)])
            cpu = (listening.listener_cpu_seconds() - cpu_before) / (time.monotonic() - began)
            listening.end()
        finally:
            listening.close()
        check(not listening.problems(), f"unexpected messages: {listening.problems()!r}")
        check(max(shot.lit_count() for shot in shots) > 0,
              "the screen stayed black while the recording played")
        lateness, extra = listening.match()
        on_time = [ms for ms in lateness if ms is not None and ms <= LISTEN_LATEST_MS]
        heard = [ms for ms in lateness if ms is not None]
        summary = (f"{len(on_time)} of {len(lateness)} sounds fired their effect within "
                   f"{LISTEN_LATEST_MS} ms ({len(heard)} at all; lateness "
                   f"{min(heard, default=0):.1f} to {max(heard, default=0):.1f} ms, median "
                   f"{sorted(heard)[len(heard) // 2] if heard else 0:.1f} ms), "
                   f"{len(extra)} extra notes; recording thread {100 * cpu:.2f} % of a core")
        print(summary)
        check(len(on_time) >= 0.8 * len(lateness), summary)
        check(len(extra) <= 0.1 * len(lateness), f"{summary}: extra {extra!r}")
        if kind != "monitor":
            return
        check(cpu <= 0.05, summary)
        # The same samples give the same notes: the capture of what the show heard finds the
        # notes it fired, at the frames where it fired them.
        capture = subprocess.run(
            [args.capture, "--react=live", "--music", listening.as_the_show_heard_it(),
             "--events-out", "/dev/stdout"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        check(capture.returncode == 0, f"linebeat-capture --react=live failed: {capture.stderr!r}")
        captured = [(int(line.split()[1]), float(line.split()[0]))
                    for line in capture.stdout.decode().splitlines() if line and line[0].isdigit()]
        fired = [(instrument, 1000 * frame / LISTEN_RATE)
                 for instrument, frame, _ in listening.trace()[1]]
        check([i for i, _ in captured] == [i for i, _ in fired],
              f"linebeat-capture --react=live found {captured} in what the show heard, "
              f"the show {fired}")
        check(all(abs(a - b) <= 1.0 for (_, a), (_, b) in zip(captured, fired)),
              f"the notes of linebeat-capture --react=live {captured} lie elsewhere than the "
              f"show's {fired}")


def scenario_listen_problems(args):
    """linebeat --listen with nothing to listen to: no sound server, no such source ("nosuch"),
    or the source going away while the show listens ("vanishing"). One line names the source and
    why, the show goes on, and Escape ends it with 0."""
    kind = args.argument
    with Session(args) as session:
        listening = Listening(session, 2)
        try:
            if kind == "no_server":
                listening.start(["--listen"], env={
                    "PULSE_SERVER": "unix:" + os.path.join(session.scratch, "no-server")})
                expected = "cannot listen to what the computer plays (@DEFAULT_MONITOR@): " \
                           "no sound server"
            elif kind == "nosuch":
                listening.start(["--listen", "nosuch"])
                expected = "cannot listen to nosuch: no such source"
            else:
                listening.start(["--listen", f"{listening.daemon.sink}.monitor"])
                listening.daemon.pactl("unload-module", "module-null-sink")
                expected = f"stopped listening to {listening.daemon.sink}.monitor: the source " \
                           "went away"
            session.wait_for(lambda: listening.problems(), 5, "no line said why")
            time.sleep(1.0)
            session.check_running("after its line")
            listening.end()
        finally:
            listening.close()
        problems = listening.problems()
        check(len(problems) == 1 and expected in problems[0],
              f"not one line saying '{expected}': {problems!r}")


NEEDS_NO_X_SERVER = {"no_display", "command_line"}

SCENARIOS = {
    "listen": scenario_listen,
    "listen_problems": scenario_listen_problems,
    "intro_logo": scenario_intro_logo,
    "escape_in_intro": scenario_escape_in_intro,
    "system_key": scenario_system_key,
    "stop_signal": scenario_stop_signal,
    "close_request": scenario_close_request,
    "no_audio_device": scenario_no_audio_device,
    "no_music": scenario_no_music,
    "bad_music": scenario_bad_music,
    "music_ends": scenario_music_ends,
    "escape_in_show": scenario_escape_in_show,
    "matches_capture": scenario_matches_capture,
    "no_display": scenario_no_display,
    "command_line": scenario_command_line,
    "play_file": scenario_play_file,
    "long_stream": scenario_long_stream,
    "react": scenario_react,
    "playlist": scenario_playlist,
    "loop": scenario_loop,
    "no_intro": scenario_no_intro,
    "pause": scenario_pause,
    "volume": scenario_volume,
    "seek": scenario_seek,
    "next_previous": scenario_next_previous,
    "window": scenario_window,
    "f11": scenario_f11,
    "f11_restores": scenario_f11_restores,
    "close_button": scenario_close_button,
    "display_lost": scenario_display_lost,
    "message_box": scenario_message_box,
    "box_ends": scenario_box_ends,
    "destroyed_window": scenario_destroyed_window,
    "readme_run": scenario_readme_run,
}


def run_scenario(scenario, args):
    """Runs scenario(args) and returns the script's exit status: 0 passed, 1 failed, 77 skipped."""
    try:
        scenario(args)
    except Skipped as reason:
        print(f"skipped: {reason}", file=sys.stderr)
        return SKIP
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"passed: {args.scenario} {args.argument or ''}".rstrip())
    return 0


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
