"""The window and the display: --window, F11, the close button, a window destroyed by another
program, the X server going away, and the message box."""

import os
import signal
import subprocess
import time

from harness import (EXIT_FATAL, Failure, Session, check, check_logo_near_centre,
                     check_matches_capture, check_no_message)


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


def wait_for_message_box(session):
    """Waits until the show's message box is viewable; returns its windows (bytes of xdotool's
    ids)."""
    boxes = []

    def box_shown():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname",
                                 "^linebeat-message$"], env=session.environment(),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        boxes[:] = result.stdout.split()
        return bool(boxes)

    session.wait_for(box_shown, 15, "no message box showed")
    return boxes


def scenario_message_box(args):
    """With nothing to set the box aside, a failure shows its message in a box on the X display
    (a bare X server has no font packages: the box needs none), and closing it ends the
    program."""
    with Session(args, audio_driver="linebeat-no-such-driver", message_boxes=True) as session:
        session.start_show()
        session.wait_for_logo()
        wait_for_message_box(session)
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


def scenario_box_ends(args):
    """A message box is no trap: a signal ("SIGTERM", "SIGINT"), its window's destruction
    ("destroyed") or the display's loss ("display_lost") ends it, and the program then ends
    with the status of its message, within a second of the signal."""
    how = args.argument
    with Session(args, audio_driver="linebeat-no-such-driver", message_boxes=True) as session:
        session.start_show()
        session.wait_for_logo()
        boxes = wait_for_message_box(session)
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


SCENARIOS = {
    "window": scenario_window,
    "f11": scenario_f11,
    "f11_restores": scenario_f11_restores,
    "close_button": scenario_close_button,
    "display_lost": scenario_display_lost,
    "destroyed_window": scenario_destroyed_window,
    "message_box": scenario_message_box,
    "box_ends": scenario_box_ends,
}
