"""linebeat --listen: the show playing along with what the computer plays, on a PulseAudio
daemon of the test's own, and what it says when there is nothing to listen to."""

import os
import shutil
import subprocess
import time
import wave

from harness import Failure, PulseDaemon, Session, check, die_with_parent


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


SCENARIOS = {
    "listen": scenario_listen,
    "listen_problems": scenario_listen_problems,
}
