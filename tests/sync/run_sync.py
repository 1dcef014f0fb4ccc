#!/usr/bin/env python3
"""When the show's effects are seen against when their notes are heard, from outside.

A PulseAudio daemon of the test's own (its own HOME and XDG_RUNTIME_DIR in the scratch folder)
plays into a null sink; linebeat plays a module of 30 ms noise bursts on the spiral's instrument,
one every 500 ms, on an Xvfb of 640 x 480 started with -fbdir. linebeat-sync-probe records the
sink's monitor and polls the screen file, and for each burst the offset is the spiral's first
frame less the burst's leaving the server. Xvfb shows a frame at most every 10 ms, and a correct
trigger shows in the first frame after its sound, so the offsets run from about 0 to one frame:
their least is the trigger's own error. Exit status: 0 passed, 1 failed, 77 skipped.

    run_sync.py --linebeat BIN --burst-module BIN --probe BIN SCENARIO [ARG]

Scenarios: pulse default|MS (MS: PULSE_LATENCY_MSEC), pipewire QUANTUM (PipeWire's PulseAudio
service at that quantum), av_offset MS, stall escape|given_up, server_gone.
"""

import argparse
import mmap
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import (Failure, PulseDaemon, Skipped, check, die_with_parent,  # noqa: E402
                     end_process)

BURST_SECONDS = 12  # the module's length: 24 bursts
LEAST_BURSTS = 18  # the fewest bursts that must each find their spiral
PAIRING_MS = 250  # a spiral this close to a burst is that burst's
# The bounds of a correct trigger at Xvfb's cadence: its least offset is its own error.
LEAST_OFFSET_MS = (-3.0, 6.0)
MEDIAN_OFFSET_MS = (0.0, 14.0)
AV_OFFSET_SLACK_MS = 3.0
# A burst about which the server fell further behind than this (it stalled under the machine's
# load and played on later) is left out: its sound came later than the show could know. PipeWire
# at a quantum of 64 drops a quantum or two (1.3 or 2.7 ms) now and then on a loaded machine,
# which the bounds allow.
SERVER_BEHIND_MS = 3.0
AV_OFFSET_SECONDS = 24  # each of its two plays: 48 bursts, for a shift known to a millisecond


class SyncSession(harness.Session):
    """An Xvfb of 640 x 480 whose screen is a file, a PulseAudio daemon with a null sink, the probe
    and the show."""

    def __init__(self, args, server="pulseaudio"):
        super().__init__(args, width=640, height=480)
        self.server = server  # "pulseaudio", or "pipewire" with its PulseAudio service
        self.screen_dir = os.path.join(self.scratch, "screen")
        os.mkdir(self.screen_dir)
        self.pulse_home = os.path.join(self.scratch, "home")
        self.pulse_runtime = os.path.join(self.pulse_home, "run")
        os.makedirs(self.pulse_runtime, mode=0o700)
        self.pulse_socket = os.path.join(self.scratch, "pa")  # where PulseDaemon makes it
        self.pulse = None
        self.pipewire = []  # a session bus, PipeWire, WirePlumber and pipewire-pulse, in order
        self.probe = None

    def __enter__(self):
        try:
            self.start_xvfb()
            if self.server == "pipewire":
                self.start_pipewire()
            else:
                self.start_pulse()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if exc[0] is not None and self.show is not None:
            print(f"the show's standard error:\n{self.stderr_text()[-4000:]}", file=sys.stderr)
        for process in (self.show, self.probe, self.pulse, *reversed(self.pipewire)):
            if process is not None and process is self.pulse and process.poll() is None:
                process.send_signal(signal.SIGCONT)  # a stalled daemon ends only when resumed
            end_process(process, 5)
        self.show = None
        return super().__exit__(*exc)

    def start_xvfb(self):
        """Xvfb with its screen in a file of the scratch folder (Xvfb_screen0, an XWD image)."""
        super().start_xvfb(more=["-fbdir", self.screen_dir])

    def pulse_environment(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("PULSE_")}
        env.update(HOME=self.pulse_home, XDG_RUNTIME_DIR=self.pulse_runtime,
                   PULSE_SERVER="unix:" + self.pulse_socket)
        return env

    def start_pulse(self):
        missing = [name for name in ("pulseaudio", "pactl") if shutil.which(name) is None]
        if missing:
            raise Skipped(f"not installed: {', '.join(missing)}")
        try:
            self.pulse = PulseDaemon(
                self.scratch, env=self.pulse_environment(), preexec_fn=die_with_parent,
                more=["module-always-sink"]).process
        except RuntimeError as error:
            raise Failure(str(error))

    def start_pipewire(self):
        """PipeWire with WirePlumber and its PulseAudio service on a session bus of their own, in
        this session's runtime folder; a null sink made through the PulseAudio service. Where
        they cannot start (a machine whose PipeWire does not run in a container, say) the test is
        skipped, naming what did not start and its last words: nothing of the show has run yet."""
        needed = ["dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pactl", "pw-metadata"]
        missing = [name for name in needed if shutil.which(name) is None]
        if missing:
            raise Skipped(f"not installed: {', '.join(missing)}")
        bus = os.path.join(self.pulse_runtime, "bus")
        env = self.pipewire_environment()
        commands = [["dbus-daemon", "--session", "--nofork", f"--address=unix:path={bus}"],
                    ["pipewire"], ["wireplumber"], ["pipewire-pulse"]]
        ready = [bus, os.path.join(self.pulse_runtime, "pipewire-0"), None,
                 os.path.join(self.pulse_runtime, "pulse", "native")]
        for command, path in zip(commands, ready):
            log = os.path.join(self.scratch, f"{command[0]}.log")
            with open(log, "wb") as out:
                self.pipewire.append(subprocess.Popen(
                    command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                    preexec_fn=die_with_parent))
            deadline = time.monotonic() + 20
            while path is not None and not os.path.exists(path):
                if time.monotonic() > deadline or self.pipewire[-1].poll() is not None:
                    raise Skipped(f"{command[0]} did not start: {last_words(log)}")
                time.sleep(0.05)
        self.pulse_socket = ready[-1]
        check(len(os.fsencode(self.pulse_socket)) <= 107,
              f"the sound server's socket path is too long for a socket: {self.pulse_socket}")
        deadline = time.monotonic() + 20
        while True:  # WirePlumber takes a moment to come up after the others
            made = subprocess.run(["pactl", "load-module", "module-null-sink",
                                   "sink_name=nullsink"], env=self.pulse_environment(),
                                  capture_output=True, timeout=20)
            if made.returncode == 0:
                break
            if time.monotonic() > deadline:
                raise Skipped("PipeWire's PulseAudio service made no null sink: "
                              f"{made.stderr.decode(errors='replace').strip()}; WirePlumber: "
                              f"{last_words(os.path.join(self.scratch, 'wireplumber.log'))}")
            time.sleep(0.2)
        for command in (["pactl", "set-default-sink", "nullsink"],
                        ["pw-metadata", "-n", "settings", "0", "clock.force-quantum",
                         self.args.argument]):
            subprocess.run(command, env=self.pulse_environment(), check=True, timeout=20,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pipewire_environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "PIPEWIRE_", "DBUS_"))}
        env.update(HOME=self.pulse_home, XDG_RUNTIME_DIR=self.pulse_runtime,
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.pulse_runtime, "bus"))
        return env

    def environment(self):
        env = super().environment()
        env.update({k: v for k, v in self.pulse_environment().items()
                    if k in ("HOME", "XDG_RUNTIME_DIR", "PULSE_SERVER")})
        return env

    def monitor_rate(self):
        """The null sink's monitor's own rate, at which the probe records it without resampling."""
        listed = subprocess.run(["pactl", "list", "short", "sources"], env=self.pulse_environment(),
                                capture_output=True, timeout=20, check=True)
        for line in listed.stdout.decode(errors="replace").splitlines():
            fields = line.split("\t")
            if len(fields) > 3 and fields[1] == "nullsink.monitor":
                rate = re.search(r"(\d+)Hz", fields[3])
                check(rate is not None, f"no rate in the monitor's line: {line!r}")
                return rate.group(1)
        raise Failure(f"the sound server has no nullsink.monitor: {listed.stdout!r}")

    def start_probe(self):
        self.probe = subprocess.Popen(
            [self.args.probe, os.path.join(self.screen_dir, "Xvfb_screen0"), "nullsink.monitor",
             self.monitor_rate()],
            env=self.pulse_environment(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, preexec_fn=die_with_parent)
        check(self.probe.stdout.readline() == b"ready\n", "the probe did not start")

    def stop_probe(self):
        """The probe's events: (burst times, spiral times), in seconds of CLOCK_MONOTONIC, and how
        far the server fell behind about each burst, in ms."""
        out, err = self.probe.communicate(timeout=20)
        check(self.probe.returncode == 0, f"the probe failed: {err.decode(errors='replace')}")
        self.probe = None
        sounds, behind, lights = [], [], []
        for line in out.decode().splitlines():
            kind, ns, *more = line.split()
            if kind == "sound":
                sounds.append(int(ns) / 1e9)
                behind.append(int(more[0]) / 1e6)
            else:
                lights.append(int(ns) / 1e9)
        return sounds, behind, lights

    def measure(self, arguments=(), extra_env=None, seconds=BURST_SECONDS):
        """Plays the bursts once; returns each burst's offset in ms (its spiral less its sound)."""
        module = os.path.join(self.workdir, "bursts.xm")
        subprocess.run([self.args.burst_module, module, str(seconds)], check=True, timeout=30)
        self.start_probe()
        self.start_show(arguments=[*arguments, module], extra_env=extra_env)
        status = self.wait_for_exit(seconds + 20, "after the bursts' end")
        sounds, behind, lights = self.stop_probe()
        check(status == 1, f"exit status {status} at the music's end, not 1: "
                           f"{self.stderr_text()!r}")
        print(f"the server fell behind about each burst by at most {max(behind, default=0):.2f} ms")
        kept = [sound for sound, late in zip(sounds, behind) if late <= SERVER_BEHIND_MS]
        if len(kept) < len(sounds):
            print(f"left out {len(sounds) - len(kept)} bursts about which the server fell behind: "
                  + " ".join(f"{late:.1f} ms" for late in behind if late > SERVER_BEHIND_MS))
        return pair_offsets(kept, lights)


    def centre_lit(self):
        """Whether the pixel at the screen's centre is lit (the spiral's line starts there)."""
        with open(os.path.join(self.screen_dir, "Xvfb_screen0"), "rb") as f:
            screen = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
            header = struct.unpack(">25I", screen[:100])
            start = header[0] + header[19] * 12 + 240 * header[12] + 320 * 4
            lit = struct.unpack("<I", screen[start:start + 4])[0] & 0xFFFFFF != 0
            screen.close()
        return lit

    def spirals_within(self, seconds):
        """Whether the centre lights up within the seconds: the spirals still come."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.centre_lit():
                return True
            time.sleep(0.002)
        return False

    def start_bursts(self, seconds):
        """The show on a module of bursts, watched until its music has played for a second."""
        module = os.path.join(self.workdir, "bursts.xm")
        subprocess.run([self.args.burst_module, module, str(seconds)], check=True, timeout=30)
        self.start_show(arguments=[module])
        self.wait_for_logo()
        time.sleep(max(0.0, self.logo_seen + 6.0 - time.monotonic()))
        check(self.spirals_within(1.0), "no spiral came with the music")

    def sound_lines(self):
        return [line for line in self.stderr_text().splitlines() if "sound" in line]


def last_words(log):
    """The last lines a sound server wrote to its log, on one line."""
    with open(log, "rb") as f:
        lines = f.read().decode(errors="replace").strip().splitlines()
    return " | ".join(lines[-3:]) if lines else "it said nothing"


def pair_offsets(sounds, lights):
    """Each burst's offset to the spiral nearest it (ms), for the bursts that have one."""
    offsets = []
    for sound in sounds:
        near = [light - sound for light in lights if abs(light - sound) * 1000 < PAIRING_MS]
        if near:
            offsets.append(min(near, key=abs) * 1000)
    check(len(offsets) >= LEAST_BURSTS,
          f"only {len(offsets)} of {len(sounds)} bursts were matched by a spiral "
          f"({len(lights)} spirals seen)")
    return offsets


def summary(offsets):
    return (f"median {statistics.median(offsets):+.1f} ms, least {min(offsets):+.1f}, "
            f"most {max(offsets):+.1f} ({len(offsets)} bursts)")


def check_in_sync(offsets, what):
    least, median = min(offsets), statistics.median(offsets)
    print(f"{what}: {summary(offsets)}")
    print("each burst's, in order: " + " ".join(f"{offset:+.1f}" for offset in offsets))
    check(LEAST_OFFSET_MS[0] <= least <= LEAST_OFFSET_MS[1],
          f"{what}: the least offset {least:+.1f} ms is outside {LEAST_OFFSET_MS}")
    check(MEDIAN_OFFSET_MS[0] <= median <= MEDIAN_OFFSET_MS[1],
          f"{what}: the median offset {median:+.1f} ms is outside {MEDIAN_OFFSET_MS}")


def scenario_pulse(args):
    """The spiral shows with its burst, with the server's default buffer or PULSE_LATENCY_MSEC."""
    env = {} if args.argument == "default" else {"PULSE_LATENCY_MSEC": args.argument}
    with SyncSession(args) as session:
        check_in_sync(session.measure(extra_env=env), f"PulseAudio, buffer {args.argument}")


def trimmed_mean(offsets):
    """The mean of the offsets less their highest and lowest tenth: where the frames' cadence
    spreads the offsets evenly over a frame, a far steadier middle than the median."""
    cut = len(offsets) // 10
    kept = sorted(offsets)[cut:len(offsets) - cut]
    return sum(kept) / len(kept)


def scenario_pipewire(args):
    """The spiral shows with its burst on PipeWire's PulseAudio service at the quantum given."""
    with SyncSession(args, server="pipewire") as session:
        check_in_sync(session.measure(), f"PipeWire's PulseAudio service, quantum {args.argument}")


def scenario_av_offset(args):
    """--av-offset MS shows every effect MS later (earlier when negative)."""
    shift = float(args.argument)
    with SyncSession(args) as session:
        plain = session.measure(seconds=AV_OFFSET_SECONDS)
        shifted = session.measure(arguments=["--av-offset", args.argument],
                                  seconds=AV_OFFSET_SECONDS)
    moved = trimmed_mean(shifted) - trimmed_mean(plain)
    print(f"without: {summary(plain)}\nwith --av-offset {args.argument}: {summary(shifted)}\n"
          f"moved by {moved:+.1f} ms (the median by "
          f"{statistics.median(shifted) - statistics.median(plain):+.1f} ms)")
    check(abs(moved - shift) <= AV_OFFSET_SLACK_MS,
          f"--av-offset {args.argument} moved the effects by {moved:+.1f} ms")


def check_ends_within(session, seconds, status, what):
    began = time.monotonic()
    ended = session.wait_for_exit(5, what)
    took = time.monotonic() - began
    check(ended == status, f"exit status {ended} {what}, not {status}")
    check(took <= seconds, f"the show took {took:.2f} s to end {what}")


def scenario_stall(args):
    """A sound server stopped (SIGSTOP) under the running show holds nothing up. "escape": Escape
    during the stall ends the show within 1 s. "given_up": after the bound the sound is given up
    with one line, the spirals go on without it, and SIGTERM still ends the show within 1 s."""
    with SyncSession(args) as session:
        session.start_bursts(30)
        session.pulse.send_signal(signal.SIGSTOP)
        stopped = time.monotonic()
        if args.argument == "escape":
            time.sleep(0.5)
            session.check_running("while the sound server was stopped")
            session.key("Escape")
            check_ends_within(session, 1.0, 0, "after Escape with the sound server stopped")
            return
        time.sleep(3.0)
        session.check_running("while the sound server was stopped")
        lines = session.sound_lines()
        print(f"the show said: {lines!r}")
        check(len(lines) == 1 and "stopped answering" in lines[0],
              f"the lines on the sound after {time.monotonic() - stopped:.1f} s: {lines!r}")
        check(session.spirals_within(1.0), "the spirals stopped with the sound")
        session.show.send_signal(signal.SIGTERM)
        check_ends_within(session, 1.0, 0, "after SIGTERM with the sound server stopped")


def scenario_server_gone(args):
    """A sound server that ends under the running show: one line, and the show goes on without
    sound to the music's end (status 1)."""
    with SyncSession(args) as session:
        session.start_bursts(10)
        session.pulse.kill()
        session.pulse.wait()
        time.sleep(0.5)
        session.check_running("after the sound server ended")
        check(session.spirals_within(1.0), "the spirals stopped with the sound")
        status = session.wait_for_exit(15, "after the music's end")
        check(status == 1, f"exit status {status} at the music's end, not 1")
        lines = session.sound_lines()
        print(f"the show said: {lines!r}")
        check(len(lines) == 1 and "sound server" in lines[0],
              f"the lines on the sound: {lines!r}")


SCENARIOS = {"pulse": scenario_pulse, "pipewire": scenario_pipewire, "av_offset": scenario_av_offset, "stall": scenario_stall,
             "server_gone": scenario_server_gone}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linebeat", required=True)
    parser.add_argument("--burst-module", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("argument", nargs="?")
    args = parser.parse_args()
    if shutil.which("Xvfb") is None:
        print("skipped: Xvfb is not installed", file=sys.stderr)
        return harness.SKIP
    return harness.run_scenario(SCENARIOS[args.scenario], args)


if __name__ == "__main__":
    sys.exit(main())
