"""The classroom as a child uses it: sign in, the lesson starts, a voice turn with the bound
push-to-talk key while synthesised speech plays into the virtual microphone, the pupil's answer
on the speaker with the level panel moving, the board's picture at the lesson service, and the
dialogs of a lesson ended by the service (4001) and of a sign-in taken over elsewhere (3003)."""

import contextlib
import ctypes
import math
import os
import time
import urllib.request

from orvela_e2e import (
    ARTIFACTS_DIR,
    SIGN_IN_TIMEOUT,
    HarnessError,
    Process,
    alert,
    answer_alert,
    in_classroom,
    loudness,
    push_to_talk_button,
    record_speaker,
    sign_in,
    synthesised_speech,
    user_chip,
    voice_state,
    wait_until,
    wav_seconds,
)

TRIAL = "13800000001"  # a trial user: the lesson opens at once
UTTERANCE = "同学们好，今天我们学习加法。一加一等于二。"
ANSWER_TIMEOUT = 60.0


@contextlib.contextmanager
def keys_without_repeat(app):
    """X repeats a held key as release-press pairs; on a busy machine the client may read the
    release of a pair before its press has arrived and take it for the real release. A held key
    does not repeat while this lasts."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XAutoRepeatOff.argtypes = x11.XAutoRepeatOn.argtypes = x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(app.services.display.encode())
    if not display:
        raise HarnessError(f"cannot open the X display {app.services.display}")
    x11.XAutoRepeatOff(display)
    x11.XFlush(display)
    try:
        yield
    finally:
        x11.XAutoRepeatOn(display)
        x11.XCloseDisplay(display)


def enable_physical_key(app, name):
    """Turns on the bound push-to-talk key (Space unless changed) in the settings panel."""
    app.click(user_chip(app, name))
    settings = app.find("panel", "设置")
    switch = app.find("check box", "启用物理语音按键", root=settings)
    if "checked" not in app.states(switch):
        app.click(switch)
    wait_until(lambda: "checked" in app.states(switch), "the physical push-to-talk key to be on")
    app.find("push button", "绑定语音按键", root=settings)
    app.screenshot("settings-key-on")
    app.click(app.find("push button", "关闭", root=settings))
    app.gone("panel", "设置")


def draw_on_board(app):
    """A stroke across the middle of the board, where no control sits."""
    x, y, width, height = app.extents(app.window)
    cx, cy = x + width // 2, y + height // 2
    app.xdotool("mousemove", str(cx - 200), str(cy - 60), "mousedown", "1")
    for step in range(1, 21):
        app.xdotool("mousemove", str(cx - 200 + 20 * step), str(cy - 60 + int(60 * math.sin(step / 3))))
    app.xdotool("mouseup", "1")


def board_picture(app, phone):
    """The PNG the lesson service received with the last utterance of `phone`, or None."""
    status, png = app.control_call("/board?user=" + urllib.request.quote(phone))
    if status == 404:
        return None
    if status != 200:
        raise AssertionError(f"the board picture of {phone}: status {status}")
    return png


def test_a_lesson_with_a_voice_turn_and_the_service_ending_it(app):
    user = sign_in(app, TRIAL)
    button = push_to_talk_button(app, SIGN_IN_TIMEOUT)
    app.screenshot("lesson")

    enable_physical_key(app, user["name"])
    draw_on_board(app)
    wait_until(lambda: voice_state(button) == "idle", "push-to-talk to be idle")
    app.screenshot("board")

    # Hold the key while the child speaks; release once the speech has been played in full.
    speech = synthesised_speech(app, UTTERANCE)
    assert wav_seconds(speech) > 1.5, "espeak-ng gave too little speech"
    speaker, heard = record_speaker(app)
    try:
        # The key is the push-to-talk control's own: it holds the keyboard (as it takes it when
        # it appears); a click elsewhere on the window first makes the window active.
        app.focus_window()
        button.queryComponent().grabFocus()
        wait_until(lambda: "focused" in app.states(button), "push-to-talk to hold the keyboard")
        with keys_without_repeat(app):
            app.xdotool("keydown", "space")
            try:
                wait_until(lambda: voice_state(button) == "talking", "the held key to start a turn")
                feed = Process("mic-feed", ["paplay", "--device=orvela_mic_feed", speech], app.services.env, app.dir)
                time.sleep(wav_seconds(speech) / 2)
                app.screenshot("talking")
                assert voice_state(button) == "talking"
                wait_until(lambda: not feed.running(), "the speech to be played into the microphone", 30)
                time.sleep(0.3)  # what is still in the microphone's buffer
                assert voice_state(button) == "talking"
            finally:
                app.xdotool("keyup", "space")
        released_at = time.monotonic()
        heard_before_answer = os.path.getsize(heard) if os.path.exists(heard) else 0

        # The pupil answers: the level panel follows what is played, and the turn ends. The panel
        # is looked up once: a walk of the tree per sample samples too seldom on a busy machine.
        panel = app.find("animation", "音量", root=in_classroom(app), showing=False).queryValue()
        peaks = []
        shot = []

        def answered():
            state = voice_state(button)
            if state == "responding":
                peaks.append(panel.currentValue)
                if not shot and max(peaks) > 0:
                    shot.append(app.screenshot("answer"))
            return state == "idle" and peaks

        wait_until(answered, "the answer to be played and the turn to end", ANSWER_TIMEOUT,
                   on_timeout=lambda: f"voice state {voice_state(button)!r}, levels {peaks[-10:]}")
        assert max(peaks) > 0, f"the level panel stayed at 0 while the answer played: {peaks[:20]}"
        assert len(set(peaks)) > 2, f"the level panel did not move: {sorted(set(peaks))}"
        assert panel.currentValue == 0
        assert time.monotonic() - released_at > 1.0
    finally:
        speaker.stop()
    answer_loudness = loudness(heard, heard_before_answer / 32000)
    assert answer_loudness > 300, f"the null speaker heard no answer (RMS {answer_loudness:.0f})"
    app.screenshot("answered")

    picture = wait_until(lambda: board_picture(app, TRIAL), "the board's picture to reach the lesson service")
    assert picture.startswith(b"\x89PNG\r\n\x1a\n")
    os.makedirs(ARTIFACTS_DIR, exist_ok=True)
    with open(os.path.join(ARTIFACTS_DIR, f"{app.test_name}-board-at-service.png"), "wb") as f:
        f.write(picture)

    # The service ends the lesson: "下课啦"; "确定" opens the next one (a trial opens at once).
    app.control("/faults/close", {"code": 4001})
    finished = alert(app, "下课啦")
    app.find("label", "老师辛苦了，期待下次再见！", root=finished)
    app.screenshot("lesson-over")
    answer_alert(app, "下课啦")
    push_to_talk_button(app, SIGN_IN_TIMEOUT)

    # The same account signs in elsewhere: signed out here, and told why once.
    app.control("/faults/close", {"code": 3003})
    alert(app, "认证失败", SIGN_IN_TIMEOUT)
    app.find("label", "登录过期，请重新登录", root=alert(app, "认证失败"))
    app.screenshot("taken-over")
    answer_alert(app, "认证失败")
    app.find("push button", "登录", SIGN_IN_TIMEOUT, root=in_classroom(app))
    app.gone("push button", "按住说话")
    app.screenshot("signed-out")
