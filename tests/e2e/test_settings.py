"""The settings panel over the classroom: open it, bind the push-to-talk key, close it by a click
outside, find the binding kept, and sign out through it."""

from orvela_e2e import SIGN_IN_TIMEOUT, in_classroom, sign_in, user_chip, wait_until

PHONE = "13800000003"  # a lesson a minute after the service starts: the classroom counts down quietly


def open_settings(app, user_name):
    """The panel's first page, opened from the classroom's user chip."""
    app.click(user_chip(app, user_name))
    return app.find("panel", "设置")


def test_bind_a_key_close_by_a_click_outside_and_sign_out(app):
    user = sign_in(app, PHONE)

    settings = open_settings(app, user["name"])
    app.find("label", user["name"], root=settings)
    app.find("label", PHONE, root=settings)
    switch = app.find("check box", "启用物理语音按键", root=settings)
    field = app.find("push button", "绑定语音按键", root=settings)
    assert field.description == "Space"
    assert "checked" not in app.states(switch)

    # Switch the physical key on, then bind F6: a press of the field starts the capture.
    app.click(switch)
    wait_until(lambda: "checked" in app.states(switch), "the switch to turn on")
    app.click(field)
    wait_until(lambda: "focused" in app.states(field), "the key field to capture")
    app.press_key("F6")
    wait_until(lambda: field.description == "F6", "the key field to show F6")
    app.screenshot("bound")

    # A click outside the card closes the panel.
    x, y, width, height = app.extents(app.window)
    app.xdotool("mousemove", str(x + 30), str(y + height - 30), "click", "1")
    app.gone("panel", "设置")
    app.screenshot("closed")

    # Opened again, it shows what was saved.
    settings = open_settings(app, user["name"])
    field = app.find("push button", "绑定语音按键", root=settings)
    switch = app.find("check box", "启用物理语音按键", root=settings)
    wait_until(lambda: field.description == "F6", "the key field to show the saved F6")
    wait_until(lambda: "checked" in app.states(switch), "the switch to show that it was saved on")

    # Signing out closes the panel first and asks over the classroom.
    app.click(app.find("push button", "退出登录", root=settings))
    app.gone("panel", "设置")
    alert = app.find(("dialog", "alert"), "确认退出登录？")
    app.screenshot("sign-out")
    app.click(app.find("push button", "退出登录", root=alert))
    app.gone(("dialog", "alert"), "确认退出登录？")
    app.find("push button", "登录", root=in_classroom(app), timeout=SIGN_IN_TIMEOUT)
    app.screenshot("signed-out")
