"""The lesson under faults: the real orvela in a trial lesson against the local lesson service,
which drops, closes, refuses, stalls and revokes on request; the audio server and the service
themselves are killed and started again. Each row of the table is one fault with what the child
sees, after which the board on disk is as it was and push-to-talk works again.

One program and one service serve the whole table; each row starts from a connected, idle lesson
and leaves one behind."""

import hashlib
import os
import socket
import time
from dataclasses import dataclass
from typing import Callable

import pytest

from orvela_e2e import (
    ARTIFACTS_DIR,
    RECONNECT_TIMEOUT,
    App,
    HarnessError,
    alert,
    answer_alert,
    classroom,
    in_classroom,
    draw_stroke,
    push_to_talk,
    push_to_talk_button,
    shown_alerts,
    sign_in,
    status_text,
    voice_state,
    recording_streams,
    wait_status,
    wait_until,
)

# The seeded trial user: the lesson socket opens at any time, without a schedule.
PHONE = "13800000001"
RECONNECTING = "正在重连..."
# The connection's own time limit for an opening handshake.
HANDSHAKE_LIMIT = 10.0


@pytest.fixture(scope="module")
def lesson(services):
    """orvela signed in as the trial user, in a connected lesson, with a stroke on the board."""
    app = App(services, "faults").start()
    try:
        app.user_record = sign_in(app, PHONE)
        wait_connected(app)
        draw_stroke(app)
        wait_until(lambda: board_files(app), "the board to be saved", 10)
        yield app
    finally:
        app.stop()


@pytest.fixture
def row_app(lesson, request):
    """The shared program for one row; a failed row leaves a screenshot, the tree, both logs, and
    a freshly started program for the next row."""
    request.node.app = lesson
    yield lesson
    report = getattr(request.node, "report_call", None)
    if report is not None and report.failed:
        try:
            name = request.node.callspec.id if hasattr(request.node, "callspec") else request.node.name
            print("screenshot:", lesson.screenshot(f"{name}-failure"))
            print("The window holds:\n" + lesson.tree())
        except Exception as error:  # noqa: BLE001
            print("no failure screenshot:", error)
        print("orvela's log ends:\n" + lesson.log())
        print("the service's log ends:\n" + lesson.devserver_log())
        recover(lesson)


# -- the lesson, seen from outside -------------------------------------------------------------


def client_folder(app):
    return os.path.join(app.dir, "client", "share", "orvela", "users")


def board_files(app):
    """Every file of the board folder with the SHA-256 of its content."""
    found = {}
    for folder, _, files in os.walk(client_folder(app)):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, client_folder(app))] = hashlib.sha256(f.read()).hexdigest()
    return found


def connected(app):
    return app.user(PHONE)["connected"]


def wait_connected(app, timeout=RECONNECT_TIMEOUT):
    """Waits until the lesson socket is up again (the service sees it and the status pill has
    left its busy texts), push-to-talk shows and is idle; returns the seconds waited."""
    started = time.monotonic()
    wait_until(lambda: connected(app), "the lesson socket to be connected", timeout)
    wait_until(
        lambda: status_text(app) not in ("正在连接...", RECONNECTING, "正在初始化..."),
        "the status to leave the connecting texts",
        timeout,
    )
    button = push_to_talk_button(app, timeout)
    wait_until(lambda: voice_state(button) == "idle", "push-to-talk to be idle", timeout)
    return time.monotonic() - started


def no_alert_shows(app):
    return shown_alerts(app)


def assert_still_no_alert(app, seconds=1.5, allowed=()):
    """Nothing pops up over the next `seconds` (a second alert, a repeated one)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        shown = [name for name in no_alert_shows(app) if name not in allowed]
        assert not shown, f"unexpected alerts: {shown}"
        time.sleep(0.1)


def client_log_count(app, text):
    """How many lines of the whole log of the running orvela hold `text`."""
    with open(app.orvela.log, encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if text in line)


def port_free(port):
    """Whether a listener could take the loopback `port` now (as the service binds it)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return False
        return True


def service_log(app):
    """The whole log of the running local lesson service, as lines."""
    with open(app.devserver.log, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def recover(app):
    """Puts the program back into a connected lesson after a failed row: a fresh start, whose
    stored sign-in reconnects (or a new sign-in when the row ended signed out)."""
    try:
        if not app.devserver.running():
            app.start_devserver(getattr(app, "devserver_ports", (0, 0)))
        if not app.services.pulseaudio.running():
            app.services.start_pulseaudio()
        app.control("/faults/refuse", {"count": 0})
        app.restart()
        if app._search(classroom(app, 20), "push button", "登录", True) is not None:
            sign_in(app, PHONE)
        wait_connected(app)
    except Exception as error:  # noqa: BLE001 (the next row reports its own failure)
        print("could not recover the lesson:", error)


# -- the rows ----------------------------------------------------------------------------------


@dataclass
class Row:
    name: str
    # Causes the fault; returns the time.monotonic() at which it struck.
    inject: Callable
    # What the child sees, until the lesson is back (connected, push-to-talk idle).
    expect: Callable


def close(code):
    def inject(app):
        app.control("/faults/close", {"code": code})
        return time.monotonic()

    return inject


def drop_after(setup):
    """A fault set up at the service (`setup`), then the socket dropped without a close frame."""

    def inject(app):
        setup(app)
        return close(1006)(app)

    return inject


def reconnects(app, struck, measure=None):
    """The connection comes back by itself: "正在重连..." (its "~~" removed), then connected,
    without any alert."""
    wait_status(app, RECONNECTING, 5)
    wait_connected(app)
    back = time.monotonic() - struck
    assert_still_no_alert(app, 0.5)
    if measure is not None:
        measure.append(back)
    return back


def signs_out(app, struck):
    """Signed out: the fresh classroom offers "登录" and shows "认证失败" exactly once."""
    dialog = alert(app, "认证失败", 20)
    app.find("label", "登录过期，请重新登录", root=dialog)
    app.screenshot("signed-out-alert")
    answer_alert(app, "认证失败")
    assert_still_no_alert(app, 2.0)
    app.find("push button", "登录", root=in_classroom(app))
    assert app._search(classroom(app), "push button", "按住说话", True) is None
    sign_in(app, PHONE)
    wait_connected(app)


def lesson_over(app, struck):
    """4001: the lesson-over dialog, no push-to-talk behind it; "确定" starts the next session."""
    dialog = alert(app, "下课啦", 10)
    app.find("label", "老师辛苦了，期待下次再见！", root=dialog)
    app.gone("push button", "按住说话", root=in_classroom(app))
    assert_still_no_alert(app, 1.0, allowed=("下课啦",))
    answer_alert(app, "下课啦")
    wait_connected(app)


def close_and_mark(code):
    def inject(app):
        app.service_mark = len(service_log(app))
        return close(code)(app)

    return inject


def sets_up_again(app, struck):
    """4002/4003: no alert; the pre-check and the connection run again (the service's orderly
    close spent the old connection token, so only a fresh pre-check lets the lesson back in)."""
    wait_connected(app, 15)
    assert_still_no_alert(app, 0.5)
    after = service_log(app)[app.service_mark :]
    assert any("Lesson pre-check of user" in line for line in after), "no new pre-check:\n" + "\n".join(after)


def gives_up(app, struck):
    """Every retry refused: "连接中断" and the dialog "连接关闭"; "重新连接" starts over."""
    dialog = alert(app, "连接关闭", 40)
    app.find("label", "网络异常导致连接关闭，请重新连接", root=dialog)
    elapsed = time.monotonic() - struck
    # Five retries after about 0.5, 1, 2, 4 and 5 s, each up to a quarter longer.
    assert 12.0 <= elapsed <= 25.0, f"gave up after {elapsed:.1f} s"
    assert status_text(app) == "连接中断"
    app.screenshot("connection-closed")
    answer_alert(app, "连接关闭", "重新连接")
    wait_connected(app)


def outlasts_a_stalled_handshake(app, struck):
    """The first attempt after the drop stalls; the 10 s limit ends it and the next one connects."""
    wait_status(app, RECONNECTING, 5)
    wait_until(lambda: connected(app), "the lesson socket to be connected", RECONNECT_TIMEOUT)
    elapsed = time.monotonic() - struck
    assert elapsed >= HANDSHAKE_LIMIT, f"connected after {elapsed:.1f} s, before the handshake limit"
    assert elapsed <= HANDSHAKE_LIMIT + 8, f"connected only after {elapsed:.1f} s"
    wait_connected(app)
    assert_still_no_alert(app, 0.5)


def revoke_after_drop(app):
    app.control("/faults/close", {"code": 1006})
    struck = time.monotonic()
    # The first retry waits at least 500 ms; the token is gone before it validates.
    app.control("/revoke", {"user": PHONE})
    app.service_mark = len(service_log(app))
    return struck


def signs_out_without_retrying(app, struck):
    """401 on the validation before the first retry: signed out at once, no handshake tried."""
    alert(app, "认证失败", 20)
    after = service_log(app)[app.service_mark :]
    tried = [line for line in after if "Refused a lesson connection" in line or ": connected" in line]
    assert not tried, "handshakes after the revocation:\n" + "\n".join(tried)
    signs_out(app, struck)


# What orvela logs when an attempt to reconnect cannot reach the service.
UNREACHABLE = "Failed to validate the session before connecting"


def restart_service(app):
    """Stops the service as a crash would; once orvela has found it gone on two attempts to
    reconnect (so the next attempt is a while off, and "正在重连..." stays up) and its ports are
    free again, starts it on the same ports."""
    failed_before = client_log_count(app, UNREACHABLE)
    app.devserver_ports = app.stop_devserver()
    struck = time.monotonic()
    wait_until(
        lambda: client_log_count(app, UNREACHABLE) >= failed_before + 2,
        "orvela to find the stopped service gone twice",
        RECONNECT_TIMEOUT,
    )
    wait_until(lambda: all(port_free(port) for port in app.devserver_ports), "the service's ports to be free", 10)
    app.start_devserver(app.devserver_ports)
    return struck


def kill_audio_during_a_turn(app):
    """Holds push-to-talk, kills PulseAudio while talking, lets go, starts PulseAudio again."""
    button = push_to_talk_button(app)
    x, y, width, height = app.extents(button)
    app.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "mousedown", "1")
    try:
        wait_until(lambda: voice_state(button) == "talking", "push-to-talk to be talking")
        # The recorder starts after the press: it is killed while it records.
        wait_until(lambda: recording_streams(app, "orvela_mic") >= 1, "the recorder to record from the microphone")
        app.services.kill_pulseaudio()
        struck = time.monotonic()
    finally:
        app.xdotool("mouseup", "1")
    app.services.start_pulseaudio()
    return struck


# What the audio failure may show: the turn is abandoned with the recorder's or the player's
# dialog, or judged too short or empty; the lesson itself goes on.
AUDIO_FAILURE_ALERTS = ("录音启动失败", "音频会话错误", "语音播放失败", "说话时长太短", "语音输入不能为空")


def turn_abandoned(app, struck):
    """The turn ends with the dialogs of the audio failure (the recorder's, then the judgement
    of what was heard), each answered from the top; the lesson connection stays up."""
    button = push_to_talk_button(app)
    answered = []

    def settled():
        # The dialogs of a turn show by the time it ends: idle with none open is the end.
        shown = shown_alerts(app)
        if not shown:
            return voice_state(button) == "idle"
        newest = shown[-1]
        assert newest in AUDIO_FAILURE_ALERTS, f"unexpected alert {newest!r}"
        if not answered:
            app.screenshot("audio-killed-alerts")
        answer_alert(app, newest)
        answered.append(newest)
        return False

    wait_until(settled, "the turn to end with its dialogs answered and push-to-talk idle", 30)
    print("alerts after the audio server was killed:", answered)
    assert connected(app), "the lesson connection went down with the audio server"


ROWS = [
    Row("close-1006", close(1006), reconnects),
    Row("close-1011", close(1011), reconnects),
    Row("close-1012", close(1012), reconnects),
    Row("close-3000", close(3000), signs_out),
    Row("close-3003", close(3003), signs_out),
    Row("close-4001", close(4001), lesson_over),
    Row("close-4002", close_and_mark(4002), sets_up_again),
    Row("close-4003", close_and_mark(4003), sets_up_again),
    Row("four-refused-handshakes", drop_after(lambda app: app.control("/faults/refuse", {"count": 4})), reconnects),
    Row("five-refused-handshakes", drop_after(lambda app: app.control("/faults/refuse", {"count": 5})), gives_up),
    Row("stalled-handshake", drop_after(lambda app: app.control("/faults/stall", {})), outlasts_a_stalled_handshake),
    Row("revoked-token", revoke_after_drop, signs_out_without_retrying),
    Row("audio-server-killed", kill_audio_during_a_turn, turn_abandoned),
    Row("service-restarted", restart_service, reconnects),
]


@pytest.mark.parametrize("row", ROWS, ids=[row.name for row in ROWS])
def test_fault(row_app, row):
    app = row_app
    wait_connected(app)
    assert not no_alert_shows(app), f"an alert is open before the row: {no_alert_shows(app)}"
    board_before = board_files(app)
    assert board_before, "no board on disk"

    struck = row.inject(app)
    row.expect(app, struck)

    board_after = board_files(app)
    assert board_after == board_before, "the board on disk changed"
    seen = push_to_talk(app)
    assert seen[-2:] == ["responding", "idle"], f"voice states after the release: {seen}"
    assert not no_alert_shows(app), f"alerts after the turn: {no_alert_shows(app)}"


def test_drop_to_push_to_talk_time_is_written_down(row_app):
    """Drops the lesson socket with 1006 and writes the measured time until push-to-talk is
    usable again (for the record)."""
    app = row_app
    wait_connected(app)
    measured = []
    reconnects(app, close(1006)(app), measured)
    if not measured:
        raise HarnessError("the 1006 drop did not measure anything")
    os.makedirs(ARTIFACTS_DIR, exist_ok=True)
    with open(os.path.join(ARTIFACTS_DIR, "fault-matrix-1006-to-push-to-talk.txt"), "w", encoding="utf-8") as f:
        f.write(f"{measured[0]:.3f} s from the 1006 drop to push-to-talk usable again\n")
    print(f"1006 drop to push-to-talk usable: {measured[0]:.3f} s")
