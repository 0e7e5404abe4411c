"""The end of a desktop session (SIGTERM), Ctrl+C in the terminal (SIGINT) and a closed terminal
(SIGHUP) in the middle of a lesson, with a stroke still being drawn: the program ends as when its
window is closed. The lesson socket says goodbye with 4999, the stroke under the pen is saved with
the board, and the program exits with 0."""

import json
import os
import signal
import subprocess

import pytest

from orvela_e2e import SIGN_IN_TIMEOUT, board_view, draw_stroke, sign_in, wait_until

TRIAL = "13800000001"  # a trial user: the lesson opens at once
USER_ID = 1001


def saved_elements(app):
    """How many elements the saved boards of the user hold."""
    folder = os.path.join(app.dir, "client", "share", "orvela", "users", str(USER_ID))
    count = 0
    for name in os.listdir(folder) if os.path.isdir(folder) else ():
        if name.startswith("snapshot_v2_") and name.endswith(".json"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            if text:
                doc = json.loads(text)
                count += len(doc["elements"] if isinstance(doc, dict) else doc)
    return count


def board_pixels(app, extents):
    """The board's pixels on screen, as raw RGB."""
    x, y, width, height = extents
    shot = subprocess.run(
        ["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "rgb:-"],
        env=app.services.env,
        capture_output=True,
        timeout=30,
    )
    assert shot.returncode == 0, shot.stderr
    return shot.stdout


@pytest.mark.parametrize("name", ["SIGTERM", "SIGINT", "SIGHUP"])
def test_an_end_request_mid_stroke_ends_the_lesson_and_keeps_the_stroke(app, name):
    sign_in(app, TRIAL)
    wait_until(lambda: app.user(TRIAL)["connected"], "the lesson socket to be connected", SIGN_IN_TIMEOUT)
    draw_stroke(app)
    wait_until(lambda: saved_elements(app) == 1, "the first stroke to be saved")

    # A second stroke, the pen still down when the request to end comes.
    extents = app.extents(board_view(app))
    x, y, width, height = extents
    before = board_pixels(app, extents)
    cx, cy = x + width // 3, y + height // 3
    app.xdotool("mousemove", str(cx), str(cy), "mousedown", "1")
    for step in range(1, 13):
        app.xdotool("mousemove", str(cx + 15 * step), str(cy + 9 * step))
    wait_until(lambda: board_pixels(app, extents) != before, "the open stroke to show on the board")
    assert saved_elements(app) == 1, "the open stroke was saved before it ended"

    os.kill(app.orvela.pid, getattr(signal, name))
    assert app.wait_for_exit(app.orvela, 30) == 0, app.orvela.describe_end()
    app.xdotool("mouseup", "1")

    assert saved_elements(app) == 2
    ended = f"Chat {USER_ID}: connection ended (close code 4999)"
    wait_until(lambda: ended in app.devserver_log(), f"the service to log {ended!r}")
