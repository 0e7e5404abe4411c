"""The program starts: one window titled Orvela, showing the classroom."""

import os


def test_the_window_opens_titled_orvela_and_shows_the_classroom(app):
    assert app.window.name == "Orvela"
    x, y, width, height = app.extents(app.window)
    assert (width, height) == (1280, 720)

    classroom = app.find("panel", "classroom")
    app.find("label", "音频使用 AI 合成", root=classroom)

    path = app.screenshot("window")
    assert os.path.getsize(path) > 0
