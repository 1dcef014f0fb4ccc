"""The music: modules and sound files played to their end or stopped, lists of them, --react,
and what the show does without a sound device or with music that cannot play."""

import os
import random
import shutil
import struct
import time

from harness import EXIT_FATAL, Failure, Session, check, check_no_message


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


SCENARIOS = {
    "no_audio_device": scenario_no_audio_device,
    "music_ends": scenario_music_ends,
    "escape_in_show": scenario_escape_in_show,
    "no_music": scenario_no_music,
    "bad_music": scenario_bad_music,
    "play_file": scenario_play_file,
    "playlist": scenario_playlist,
    "loop": scenario_loop,
    "no_intro": scenario_no_intro,
    "react": scenario_react,
    "long_stream": scenario_long_stream,
}
