"""The settings panel over the classroom: open it, bind the push-to-talk key, close it by a click
outside, find the binding kept, and sign out through it."""

from orvela_e2e import SIGN_IN_TIMEOUT, focused, in_classroom, sign_in, user_chip, wait_until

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


def test_check_for_updates_answers_in_the_windows_own_alert(app):
    """检查更新: the plug-in's answer is the kit's alert inside the window, named in the tree,
    with the keyboard kept inside it; afterwards the panel is as it was."""
    user = sign_in(app, PHONE)
    settings = open_settings(app, user["name"])
    windows = app.accessible_app.childCount
    app.click(app.find("push button", "检查更新", root=settings))
    # The service offers the version that was built: nothing newer.
    alert = app.find(("dialog", "alert"), "当前已是最新版本", timeout=SIGN_IN_TIMEOUT)
    assert app.accessible_app.childCount == windows, "no window of its own"
    assert alert.description.startswith("当前版本 ")
    app.find("push button", "确定", root=alert)
    app.screenshot("up-to-date")
    for _ in range(3):
        app.press_key("Tab")
        wait_until(lambda: focused(app) is not None, "a control to have the focus")
        assert focused(app).name == "确定", "Tab stays inside the alert"
    app.press_key("Return")
    app.gone(("dialog", "alert"), "当前已是最新版本")
    app.find("push button", "检查更新", root=app.find("panel", "设置"))
