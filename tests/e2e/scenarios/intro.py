"""The intro: its logo on the screen, the keys, signals and close requests while it runs."""

import signal

from harness import (Session, check, check_grew, check_logo_near_centre, check_matches_capture,
                     check_no_message, frame_region)


def scenario_intro_logo(args, session_class=None):
    """The green logo appears at the centre of the screen and grows. session_class: the kind of
    session the show runs in (the Wine tests pass their own)."""
    with (session_class or Session)(args) as session:
        session.start_show()
        session.wait_for_logo()
        early = check_logo_near_centre(session.shot_at(0.3), "0.3 s into the intro")
        late = check_logo_near_centre(session.shot_at(1.1), "1.1 s into the intro")
        check_grew(early, late, "between 0.3 s and 1.1 s")
        session.check_running("during the intro")


def scenario_escape_in_intro(args, session_class=None):
    """Escape during the intro changes nothing: the show runs on and the logo keeps growing."""
    with (session_class or Session)(args) as session:
        session.start_show()
        session.wait_for_logo()
        before = check_logo_near_centre(session.shot_at(0.3), "before Escape")
        session.key("Escape")
        late = check_logo_near_centre(session.shot_at(1.2), "after Escape")
        session.check_running("after Escape during the intro")
        check_grew(before, late, "after Escape")


def scenario_system_key(args, session_class=None):
    """A system key during the intro ends the program with status 0."""
    with (session_class or Session)(args) as session:
        session.start_show()
        session.wait_for_logo()
        session.key(args.argument)
        status = session.wait_for_exit(session.EXIT_SECONDS, f"after {args.argument}")
        check(status == 0, f"exit status {status} after {args.argument}, not 0")
        check_no_message(session)
        session.check_no_files_written()


def scenario_stop_signal(args):
    """SIGINT and SIGTERM end the show cleanly, as a system key does: status 0."""
    number = getattr(signal, args.argument)
    with Session(args) as session:
        session.start_show()
        session.wait_for_logo()
        session.show.send_signal(number)
        status = session.wait_for_exit(5, f"after {args.argument}")
        check(status == 0, f"exit status {status} after {args.argument}, not 0")
        check_no_message(session)


def scenario_close_request(args):
    """A window manager's close request is refused; the keys still end the show."""
    with Session(args) as session:
        session.start_show()
        session.wait_for_logo()
        before = check_logo_near_centre(session.shot_at(0.3), "before the close request")
        session.request_close()
        late = check_logo_near_centre(session.shot_at(1.2), "after the close request")
        session.check_running("after a close request")
        check_grew(before, late, "after the close request")
        session.key("F10")
        status = session.wait_for_exit(5, "after F10")
        check(status == 0, f"exit status {status} after F10, not 0")


def scenario_matches_capture(args, session_class=None):
    """Early in the intro the screen shows what the capture tool renders for one of the ticks 0
    to 99, scaled into the middle of the screen with black bars beside it."""
    with (session_class or Session).letterboxed(args) as session:
        session.start_show()
        session.wait_for_logo()
        shot = session.shot_at(0.8)
        session.check_running("during the intro")
        region, _ = frame_region(shot.width, shot.height)
        check(shot.black_outside(region), "the bars beside the frame are not black")
        check_matches_capture(args.capture, shot, session.scratch)


SCENARIOS = {
    "intro_logo": scenario_intro_logo,
    "escape_in_intro": scenario_escape_in_intro,
    "system_key": scenario_system_key,
    "stop_signal": scenario_stop_signal,
    "close_request": scenario_close_request,
    "matches_capture": scenario_matches_capture,
}
