"""A parent without a mouse: the whole way through the program with the keyboard alone, read
through the accessibility tree as a screen reader reads it. Sign in, open the settings, switch
the physical key on and bind F6, visit About and come back, close the settings (the focus is
back on the user chip), and hold F6 for a voice turn in the lesson."""

import time

from orvela_e2e import (
    SIGN_IN_TIMEOUT,
    focused,
    in_classroom,
    level,
    one_time_code,
    push_to_talk_button,
    speak_into_microphone,
    speech,
    tab_until,
    user_chip,
    voice_state,
    wait_until,
)
from test_classroom import keys_without_repeat

TRIAL = "13800000001"  # a trial user: the lesson opens at once
ANSWER_TIMEOUT = 60.0


def press(app, key):
    app.press_key(key)


def test_sign_in_settings_about_and_a_lesson_turn_by_keyboard_alone(app):
    app.focus_window()

    # The classroom's "登录" by Tab and Return.
    sign_in_button = app.find("push button", "登录", root=in_classroom(app))
    tab_until(app, sign_in_button)
    app.screenshot("sign-in-focused")
    press(app, "Return")
    login = app.find("panel", "登录")

    use_phone = app._search(login, "push button", "使用手机号登录", True)
    if use_phone is not None:
        tab_until(app, use_phone)
        press(app, "Return")
    phone = app.find("text", "手机号", root=login)
    tab_until(app, phone)
    app.xdotool("type", "--delay", "20", TRIAL)
    wait_until(lambda: app.text(phone) == TRIAL, "the phone number to be typed")

    previous = app.control("/code?phone=" + TRIAL, expect=(200, 404))
    previous = previous.get("code") if previous else None
    get_code = app.find("push button", "获取验证码", root=login)
    wait_until(lambda: app.is_enabled(get_code), "获取验证码 to be enabled")
    tab_until(app, get_code)
    press(app, "Return")  # a focused button is pressed by Return
    code = one_time_code(app, TRIAL, previous)
    code_field = app.find("text", "验证码", root=login)
    tab_until(app, code_field, key="shift+Tab")
    app.xdotool("type", "--delay", "20", code)
    wait_until(lambda: app.text(code_field) == code, "the code to be typed")
    app.screenshot("form")

    submit = app.find("push button", "登录", root=login)
    tab_until(app, submit)
    press(app, "Return")

    # The consent dialog: its links are Tab stops too, then the actions.
    dialog = app.find("dialog", "用户协议与隐私政策")
    agree = app.find("push button", "同意", root=dialog)
    wait_until(lambda: "focused" in app.states(agree), "同意 to have the focus")
    press(app, "Tab")
    wait_until(lambda: focused(app) is not None and focused(app).getRoleName() == "label",
               "Tab to reach the message with the legal links")
    app.screenshot("consent-link")
    tab_until(app, agree)
    press(app, "Return")
    app.gone("dialog", "用户协议与隐私政策")
    app.gone("panel", "登录", SIGN_IN_TIMEOUT)
    name = app.user(TRIAL)["name"]

    # The settings: the chip by Tab, the switch by Space, the key field by Return and F6.
    chip = user_chip(app, name)
    tab_until(app, chip)
    press(app, "Return")
    settings = app.find("panel", "设置")
    switch = app.find("check box", "启用物理语音按键", root=settings)
    tab_until(app, switch)
    if "checked" not in app.states(switch):
        press(app, "space")
        wait_until(lambda: "checked" in app.states(switch), "the switch to turn on")
    field = app.find("push button", "绑定语音按键", root=settings)
    tab_until(app, field)
    press(app, "Return")
    press(app, "F6")
    wait_until(lambda: field.description == "F6", "the key field to show F6")
    app.screenshot("bound")

    # About and back.
    about_row = app.find("push button", "关于Orvela", root=settings)
    tab_until(app, about_row)
    press(app, "Return")
    about = app.find("panel", "关于Orvela")
    app.screenshot("about")
    back = app.find("push button", "返回", root=about)
    tab_until(app, back)
    press(app, "Return")
    app.gone("panel", "关于Orvela")
    wait_until(lambda: "focused" in app.states(about_row), "the focus to be back on 关于Orvela")

    # Escape closes the panel; the focus goes back to the chip that opened it.
    press(app, "Escape")
    app.gone("panel", "设置")
    wait_until(lambda: "focused" in app.states(chip), "the focus to be back on the user chip")
    app.screenshot("settings-closed")

    # A voice turn held with F6, the focus still on the chip.
    button = push_to_talk_button(app, SIGN_IN_TIMEOUT)
    wait_until(lambda: voice_state(button) == "idle", "push-to-talk to be idle")
    assert button.description == "空闲", "push-to-talk announces its state in Chinese"
    feed = speak_into_microphone(app, speech(10))
    try:
        with keys_without_repeat(app):
            app.xdotool("keydown", "F6")
            try:
                wait_until(lambda: voice_state(button) == "talking", "the held F6 to start a turn")
                # The recorder starts after the press; the utterance counts from its first samples.
                wait_until(lambda: level(app) > 0, "the level display to show speech", 10)
                app.screenshot("talking")
                time.sleep(2.0)  # the utterance is as long as the key is held
            finally:
                app.xdotool("keyup", "F6")
    finally:
        feed.stop()
    seen = []

    def answered():
        state = voice_state(button)
        if state and (not seen or seen[-1] != state):
            seen.append(state)
        return state == "idle" and "responding" in seen

    wait_until(answered, "the answer to be played and the turn to end", ANSWER_TIMEOUT,
               on_timeout=lambda: f"voice states seen: {seen}")
    app.screenshot("answered")
