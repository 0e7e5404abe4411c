"""The program starts: one window titled Orvela, showing the classroom."""

import os


def test_the_window_opens_titled_orvela_and_shows_the_classroom(app):
    assert app.window.name == "Orvela"
    x, y, width, height = app.extents(app.window)
    assert (width, height) == (1280, 720)

    app.find("label", "课堂")

    path = app.screenshot("window")
    assert os.path.getsize(path) > 0
