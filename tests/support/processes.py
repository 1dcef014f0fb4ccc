"""The processes a test driver starts: bound to the driver's life, and ended when it is done."""

import ctypes
import ctypes.util
import signal
import subprocess

PR_SET_PDEATHSIG = 1


def die_with_parent():
    """Child processes get SIGKILL should the driver die (e.g. killed by a CTest timeout); a
    Popen's preexec_fn."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def end_process(process, seconds=3):
    """Ends process (a Popen, or None) if it still runs: SIGTERM, then SIGKILL after seconds."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
