"""The program starts: one window titled Orvela, showing the classroom."""

import os
import subprocess
import tempfile

from orvela_e2e import ORVELA


def test_the_window_opens_titled_orvela_and_shows_the_classroom(app):
    assert app.window.name == "Orvela"
    x, y, width, height = app.extents(app.window)
    assert (width, height) == (1280, 720)

    classroom = app.find("panel", "课堂")
    app.find("label", "音频使用 AI 合成", root=classroom)

    path = app.screenshot("window")
    assert os.path.getsize(path) > 0


def test_a_start_for_the_first_frame_benchmark_reports_its_first_frame_and_ends(app):
    """first_frame_bench times starts by this line; without it the benchmark measures nothing."""
    env = app.env()
    alone = tempfile.mkdtemp(prefix="first-frame.", dir=app.dir)
    # Its own runtime folder (so it is not a second start of the program under test) and data.
    for key, sub in (("XDG_RUNTIME_DIR", "run"), ("XDG_DATA_HOME", "share"), ("XDG_CONFIG_HOME", "config")):
        env[key] = os.path.join(alone, sub)
        os.makedirs(env[key], mode=0o700)
    env["ORVELA_BENCHMARK_FIRST_FRAME"] = "1"
    run = subprocess.run([ORVELA, "--config", app.config], env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr[-2000:]
    assert "first-frame" in run.stdout.splitlines(), run.stderr[-2000:]
