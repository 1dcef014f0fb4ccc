"""An X server of a test's own: Xvfb on a display number it picks itself, listening on no TCP
port."""

import os
import select
import subprocess
import time


def start_xvfb(width, height, depth=24, more=(), preexec_fn=None):
    """Starts Xvfb with one screen of width x height x depth and the options in more; returns
    (its Popen, its DISPLAY). Raises RuntimeError when it does not start within 15 s (the Popen
    is then ended)."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x{depth}",
         *more, "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=preexec_fn)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    try:
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or process.poll() is not None:
                raise RuntimeError("Xvfb did not start")
            ready, _, _ = select.select([read_end], [], [], remaining)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb did not report its display")
                number += chunk
    except BaseException:
        process.kill()
        process.wait()
        raise
    finally:
        os.close(read_end)
    return process, ":" + number.decode().strip()
