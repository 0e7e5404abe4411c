"""Signing in: by phone and one-time code through the login screen, kept across a restart of the
program, and again with one click on the saved account after signing out; a wrong code is
refused."""

import time

from orvela_e2e import (
    classroom,
    fill_login_form,
    open_login,
    quick_sign_in,
    sign_out,
    submit_login,
    user_chip,
    wait_until,
)

# A phone number the local lesson service does not know: it becomes a new trial user.
PHONE = "13912345678"


def test_sign_in_by_code_survives_a_restart_and_the_saved_account_signs_in_again(app):
    login = open_login(app)
    # Focus starts in the phone field; nothing is saved yet, so the form shows at once.
    phone_field = app.find("text", "手机号", root=login)
    wait_until(lambda: "focused" in app.states(phone_field), "the phone field to have the focus")
    app.screenshot("login-empty")

    fill_login_form(app, login, PHONE)
    app.click(app.find("push button", "登录", root=login))
    consent = app.find("dialog", "用户协议与隐私政策")
    app.find("push button", "不同意", root=consent)
    app.screenshot("consent")
    app.click(app.find("push button", "同意", root=consent))
    app.gone("panel", "登录", 20)

    user = app.user(PHONE)
    assert user["name"] == "新同学5678"
    user_chip(app, user["name"])
    app.screenshot("signed-in")

    # A trial user's lesson is open at once: the lesson socket connects.
    wait_until(lambda: app.user(PHONE)["connected"], "the trial lesson to connect", 20)

    # Quit and start again: the stored sign-in is restored without the login screen.
    app.restart()
    user_chip(app, user["name"])
    assert app._search(classroom(app), "push button", "登录", True) is None
    wait_until(lambda: app.user(PHONE)["connected"], "the restored sign-in to reconnect the lesson", 20)
    app.screenshot("restored")

    # Signed out, the account stays saved: one click on it signs in again.
    sign_out(app, user["name"])
    login = open_login(app)
    app.find("label", "点击头像登录", root=login)
    app.find("push button", "使用手机号登录", root=login)
    app.find("push button", user["name"], root=login)
    time.sleep(0.6)  # the page slides in
    app.screenshot("login-saved-account")
    app.click(app.find("push button", "取消", root=login))
    app.gone("panel", "登录")
    quick_sign_in(app, user["name"])
    wait_until(lambda: app.user(PHONE)["connected"], "the quick sign-in to reconnect the lesson", 20)



def test_a_wrong_code_is_refused_with_an_alert_and_signs_nobody_in(app):
    login = open_login(app)
    code = fill_login_form(app, login, PHONE)
    wrong = f"{(int(code) + 1) % 1000000:06d}"
    field = app.find("text", "验证码", root=login)
    field.queryEditableText().setTextContents(wrong)
    submit_login(app, login)
    alert = app.find(("dialog", "alert"), "登录失败")
    app.screenshot("wrong-code")
    app.click(app.find("push button", "确定", root=alert))
    app.gone(("dialog", "alert"), "登录失败")
    # The code field is cleared, the phone kept; the screen stays open.
    assert app.text(app.find("text", "验证码", root=login)) == ""
    assert app.text(app.find("text", "手机号", root=login)) == PHONE
    assert app.is_showing(login)
