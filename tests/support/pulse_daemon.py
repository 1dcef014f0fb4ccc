"""A PulseAudio daemon of a test's own: no configuration of the machine's, one null sink, a socket
in the test's scratch folder, nothing else. Clients reach it through PULSE_SERVER; they keep their
cookie and runtime files in the test's own HOME and XDG_RUNTIME_DIR (tests/support/own-home)."""

import os
import subprocess
import time

from processes import end_process


class PulseDaemon:
    """Starts the daemon in scratch with a null sink named sink (44,100 Hz 16-bit stereo, as the
    show's sound is) and the modules named in more; env is its environment (default: this
    process's). Its socket takes clients without a cookie (it lies in the test's own folder).
    stop() ends it; process is its Popen. Raises RuntimeError when it does not start."""

    def __init__(self, scratch, sink="nullsink", preexec_fn=None, env=None, more=()):
        self.sink = sink
        # A socket's path holds at most 107 bytes, and the scratch folder lies wherever the build
        # directory does: the name is as short as it can be.
        self.socket = os.path.join(scratch, "pa")
        if len(os.fsencode(self.socket)) > 107:
            raise RuntimeError(f"the sound server's socket path is too long: {self.socket}")
        env = {k: v for k, v in (os.environ if env is None else env).items()
               if k != "PULSE_SERVER"}
        modules = [f"module-null-sink sink_name={sink} rate=44100 format=s16le channels=2",
                   f"module-native-protocol-unix socket={self.socket} auth-anonymous=1", *more]
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             *[word for module in modules for word in ("-L", module)]],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=preexec_fn)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.socket):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError("PulseAudio did not start")
            time.sleep(0.05)

    def environment(self, env=None):
        """env (default: this process's) with PULSE_SERVER pointing at the daemon."""
        return {**(os.environ if env is None else env), "PULSE_SERVER": "unix:" + self.socket}

    def pactl(self, *arguments):
        """Runs pactl on the daemon; its standard output."""
        result = subprocess.run(["pactl", *arguments], env=self.environment(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=20)
        if result.returncode != 0:
            raise RuntimeError(f"pactl {' '.join(arguments)} failed: {result.stderr!r}")
        return result.stdout.decode()

    def record(self, path, preexec_fn=None):
        """Starts parec on the sink's monitor, writing what the sink plays (silence included) as
        it plays to path, raw 44,100 Hz 16-bit stereo; its Popen, which the caller ends. The last
        sample written is the one heard last (parec takes a while to start, so the first one is
        not the start)."""
        with open(path, "wb") as out:
            return subprocess.Popen(
                ["parec", f"--device={self.sink}.monitor", "--format=s16le", "--rate=44100",
                 "--channels=2", "--latency-msec=20"],
                env=self.environment(), stdin=subprocess.DEVNULL, stdout=out,
                stderr=subprocess.DEVNULL, preexec_fn=preexec_fn)

    def stop(self):
        end_process(self.process, 5)
