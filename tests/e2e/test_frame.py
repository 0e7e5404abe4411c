"""The frame: the classroom route at start, unknown deep links on the error page, and an alert
that opens and closes from the keyboard."""

import pytest


def test_start_unknown_link_and_an_alert_from_the_keyboard(app):
    app.find("panel", "课堂")
    app.screenshot("classroom")

    # A link from outside reaches the running program through a second start, which exits.
    second = app.launch("/no-such-page")
    assert app.wait_for_exit(second) == 0
    error_page = app.find("panel", "error")
    app.find("label", "页面不存在", root=error_page)
    app.find("label", "/no-such-page", root=error_page)
    app.screenshot("error-page")

    # No browser here: the terms row cannot open its address and says so.
    second = app.launch("/settings")
    assert app.wait_for_exit(second) == 0
    settings = app.find("panel", "设置")
    app.click(app.find("push button", "关于Orvela", root=settings))
    about = app.find("panel", "关于Orvela")
    app.click(app.find("push button", "用户协议", root=about))
    alert = app.find(("dialog", "alert"), "无法打开链接")
    app.find("push button", "确定", root=alert)
    app.screenshot("alert")

    app.press_key("Return")
    app.gone(("dialog", "alert"), "无法打开链接")
    assert app.is_showing(about)
    app.screenshot("alert-closed")


@pytest.mark.parametrize("app", [("/no-such-page",)], indirect=True)
def test_an_unknown_link_on_the_command_line_opens_the_error_page(app):
    error_page = app.find("panel", "error")
    app.find("label", "/no-such-page", root=error_page)
