"""The player's keys during the music: pause, volume, seek, the next and the previous file."""

import os
import time

from harness import Session, check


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


SCENARIOS = {
    "pause": scenario_pause,
    "volume": scenario_volume,
    "seek": scenario_seek,
    "next_previous": scenario_next_previous,
}
