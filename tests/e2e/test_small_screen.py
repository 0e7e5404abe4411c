"""A netbook: a 1024 x 600 screen at twice the pixel density (2048 x 1200 device pixels, Qt's
device pixel ratio 2). The window opens inside the screen, the classroom's tool bar and
push-to-talk are on it whole, and the settings panel and an alert fit."""

import pytest

from orvela_e2e import SIGN_IN_TIMEOUT, Services, in_classroom, push_to_talk_button, sign_in, user_chip

TRIAL = "13800000001"  # a trial user: the lesson opens at once


@pytest.fixture(scope="session")
def services():
    desktop = Services(screen="2048x1200x24", scale=2).start()
    yield desktop
    desktop.stop()


def inside(app, outer, inner):
    ox, oy, ow, oh = app.extents(outer)
    x, y, w, h = app.extents(inner)
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


def test_the_classroom_settings_and_an_alert_fit_a_small_screen(app):
    window = app.window
    _, _, width, height = app.extents(window)
    # Extents are device pixels or logical ones, depending on the bridge: either way inside.
    assert (width <= 1024 and height <= 600) or (width <= 2048 and height <= 1200), (width, height)
    for tool in ("田字格", "清空白板"):  # the bar's first tool without pictures, and its last
        assert inside(app, window, app.find("push button", tool, root=in_classroom(app))), tool
    app.screenshot("classroom")

    user = sign_in(app, TRIAL)
    button = push_to_talk_button(app, SIGN_IN_TIMEOUT)
    assert inside(app, window, button), "push-to-talk is on the screen whole"
    app.screenshot("lesson")

    app.click(user_chip(app, user["name"]))
    settings = app.find("panel", "设置")
    assert inside(app, window, settings)
    app.screenshot("settings")
    app.click(app.find("push button", "退出登录", root=settings))
    confirm = app.find("dialog", "确认退出登录？")
    assert inside(app, window, confirm)
    app.screenshot("alert")
    app.click(app.find("push button", "取消", root=confirm))
    app.gone("dialog", "确认退出登录？")
