"""The player's keys during the music: pause, volume, seek, the next and the previous file."""

import contextlib
import os
import shutil
import subprocess
import time

from harness import Failure, PulseDaemon, Session, check, die_with_parent, end_process


def sound_blocks(session, seconds=0.1):
    """The sound recorded by SDL's disk driver in blocks of the given seconds: the loudest sample
    of each."""
    return sound_blocks_of(session.audio_file, seconds)


def sound_blocks_of(path, seconds=0.1):
    """A recording of 16-bit stereo at 44,100 Hz in blocks of the given seconds: the loudest
    sample of each."""
    data = open(path, "rb").read() if os.path.exists(path) else b""
    samples = memoryview(data[: len(data) // 4 * 4]).cast("h")
    block = int(44100 * seconds) * 2
    return [max((abs(v) for v in samples[i : i + block]), default=0)
            for i in range(0, len(samples), block)]


def steps_heard(blocks):
    """What a recording of linebeat-test-sound's steps (a tone whose level tells the second of
    the file it plays in) says was played, from the loudest sample of each 0.1 s block: the
    stretches of sound in order, as (second of the file, blocks of silence before it), a new one
    where the second changes or after a silence. A stretch of one block that follows on from no
    second about it is no second heard: its loudest sample was caught on the way up or down where
    the sound starts or stops within the block (a "7" between a seek's 5 and 10, a "1" as the
    sound ends); its silence goes to the stretch after it."""
    runs, silent = [], 0  # [second, silence before, blocks]
    for loudest in blocks:
        if loudest < 500:
            silent += 1
            continue
        second = round(loudest / 1000)
        if not runs or second != runs[-1][0] or silent > 0:
            runs.append([second, silent if runs else 0, 0])
        runs[-1][2] += 1
        silent = 0
    follows = lambda a, b: b - a in (0, 1)
    stretches, carried = [], 0
    for i, (second, before, length) in enumerate(runs):
        after = runs[i + 1][0] if i + 1 < len(runs) else None
        passing = length == 1 and i > 0 and not follows(runs[i - 1][0], second) and (
            after is None or not follows(second, after))
        if passing:
            carried += before
            continue
        stretches.append((second, before + carried if stretches else 0))
        carried = 0
    return stretches


def write_steps(args, path, seconds):
    """linebeat-test-sound's steps at path, of the seconds given."""
    made = subprocess.run([args.test_sound, path, str(seconds), "steps"], stderr=subprocess.PIPE,
                          timeout=60)
    check(made.returncode == 0, f"the test sound was not written: {made.stderr!r}")


@contextlib.contextmanager
def null_sink(session):
    """A PulseAudio daemon of the session's own whose null sink's monitor parec records into the
    session's scratch folder: yields the daemon and the recording's path once parec records."""
    check(shutil.which("pulseaudio") and shutil.which("parec"),
          "pulseaudio and parec are needed (scripts/install-deps test)")
    try:
        daemon = PulseDaemon(session.scratch, preexec_fn=die_with_parent)
    except RuntimeError as error:
        raise Failure(str(error))
    recording = os.path.join(session.scratch, "sink.raw")
    recorder = daemon.record(recording, preexec_fn=die_with_parent)
    try:
        # parec takes a while to start: the sink's silence comes once it records.
        deadline = time.monotonic() + 20
        while os.path.getsize(recording) == 0:
            check(time.monotonic() < deadline and recorder.poll() is None,
                  "parec did not start recording")
            time.sleep(0.02)
        yield daemon, recording
    finally:
        end_process(recorder)
        daemon.stop()


def scenario_pause(args):
    """Space pauses and resumes, in the intro and in the music: while paused the screen stands
    still and the sound stops (the recording holds silence as long as the pause), and afterwards
    the show goes on; Escape then ends it with 0. The sound is what a PulseAudio null sink
    heard."""
    with Session(args) as session, null_sink(session) as (daemon, recording):
        path = session.write_sound("tone.flac", 20)
        session.start_show(arguments=[path], extra_env=daemon.environment({}))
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
        time.sleep(0.3)
        # The sink was silent before the music and after the show: what lies between.
        blocks = sound_blocks_of(recording)
        heard = [i for i, loudest in enumerate(blocks) if loudest > 1000]
        check(heard, "the sink heard no sound")
        blocks = blocks[heard[0] : heard[-1] + 1]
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


def scenario_seek_stream(args):
    """Right and Left in a sound file, heard on a PulseAudio null sink: the file's tone tells by
    its level the second it plays (linebeat-test-sound steps), --react hears it. Right jumps 5 s
    on and Left 5 s back: the seconds recorded run on one by one but for one jump of +5 and one of
    -5, with at most 0.3 s of silence at each, and the show runs on to Escape (status 0) with no
    message."""
    with Session(args) as session:
        path = os.path.join(session.scratch, "steps.flac")
        write_steps(args, path, 20)
        with null_sink(session) as (daemon, recording):
            session.start_show(arguments=["--no-intro", "--react", path],
                               extra_env=daemon.environment({}))
            for key in ("Right", "Left"):
                time.sleep(2.0)
                session.key(key)
            time.sleep(2.0)
            session.check_running("after the seeks")
            session.key("Escape")
            status = session.wait_for_exit(session.EXIT_SECONDS, "after Escape")
            time.sleep(0.3)
            stretches = steps_heard(sound_blocks_of(recording))
        check(status == 0, f"exit status {status} after Escape, not 0")
        lines = [line for line in session.stderr_text().splitlines()
                 if line.startswith("linebeat")]
        check(not lines, f"unexpected messages: {lines!r}")
        heard = [second for second, _ in stretches]
        print(f"seconds of the file heard in order: {heard}")
        check(heard and heard[0] == 1, f"the sound did not start at the file's start: {heard}")
        jumps = [(b[0] - a[0], b[1]) for a, b in zip(stretches, stretches[1:])
                 if b[0] - a[0] not in (0, 1)]
        check([jump for jump, _ in jumps] == [5, -5],
              f"the seconds heard {heard} are not the file's with a jump of 5 s on, then back")
        for jump, silence in jumps:
            check(silence <= 3, f"{silence / 10:.1f} s of silence at the seek of {jump} s")


def scenario_next_previous(args):
    """N plays the next file of the list at once and P the one before it from its start: with two
    modules of 2 s, N 0.7 s into the sound plays 2.7 s in all; N then P (at 1.4 s) plays 5.4 s."""
    with Session(args, audio_driver="disk") as session:
        session.write_module(2, "a.xm")
        session.write_module(2, "b.xm")
        keys = ["n"] if args.argument == "next" else ["n", "p"]
        session.start_show(arguments=["--no-intro", "a.xm", "b.xm"])
        # The keys' times count from the sound's start, not from the program's: its start-up
        # (the display, the sound device) takes longer on a busy machine.
        session.wait_for(lambda: session.sound()[0] > 0, 15, "no sound came")
        for key in keys:
            time.sleep(0.7)
            session.key(key)
        status = session.wait_for_exit(15, "after the list's end")
        check(status == 1, f"exit status {status} at the list's end, not 1")
        played, _ = session.sound()
        expected = 2.7 if args.argument == "next" else 5.4
        check(abs(played - expected) <= 0.6,
              f"{played:.2f} s of sound were played, not about {expected} s")


SCENARIOS = {
    "pause": scenario_pause,
    "volume": scenario_volume,
    "seek": scenario_seek,
    "seek_stream": scenario_seek_stream,
    "next_previous": scenario_next_previous,
}
