"""What every end-to-end scenario of linebeat runs on: a session (an Xvfb of its own, a scratch
directory, the show and its helpers, all ended and removed afterwards), screenshots and the
checks made on them, and a scenario's exit status. The scenarios lie in scenarios/, one file a
subject; run_show.py runs one of them. The Wine and sync drivers build their sessions on Session.
"""

import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from processes import die_with_parent, end_process  # noqa: E402
from pulse_daemon import PulseDaemon  # noqa: E402,F401  (the scenarios' sound server)
from x_server import start_xvfb  # noqa: E402

SKIP = 77
EXIT_FATAL = 7  # FatalExit's exit status: the sound device could not be initialised
FRAME_W, FRAME_H = 640, 480
GREEN_MIN = 128  # a channel value at or above this counts as lit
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
        try:
            self.start_xvfb()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.show_group:  # the command's own children too, such as the show ./run starts
            try:
                os.killpg(self.show.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for process in (self.show, self.xvfb):
            end_process(process)
        shutil.rmtree(self.scratch, ignore_errors=True)
        return False

    def start_xvfb(self, more=()):
        """This session's X server, of its size and depth, with the Xvfb options in more."""
        try:
            self.xvfb, self.display = start_xvfb(self.width, self.height, self.depth, more,
                                                 preexec_fn=die_with_parent)
        except RuntimeError as error:
            raise Failure(str(error))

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
