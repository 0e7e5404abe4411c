"""Diagnostics: a signed-in child opens "收集诊断信息" in the settings, the report grows until the
boards are listed, the upload sends the stored boards to the lesson service, and the feedback event
naming them reaches its crash-report intake."""

import json
import os
import re

from orvela_e2e import sign_in, user_chip, wait_until

PHONE = "13800000003"  # seeded user 1003
USER_ID = 1003
PASSWORD = "orvela123"
BOARDS = {
    "math": '{"elements":[],"note":"数学"}',
    "trial": "[]",
}


def write_boards(app):
    """The child's stored boards, where the program keeps them."""
    folder = os.path.join(app.dir, "client", "share", "orvela", "users", str(USER_ID))
    os.makedirs(folder, exist_ok=True)
    for label, text in BOARDS.items():
        subject = "unknown" if label == "trial" else label
        with open(os.path.join(folder, f"snapshot_v2_{subject}.json"), "w", encoding="utf-8") as f:
            f.write(text)


def report_text(app, pane):
    """The report as written: the page lays its addresses out with invisible break points."""
    return (app.text(app.find("text", "诊断报告", root=pane)) or "").replace("\u200b", "")


def test_collect_and_upload_diagnostics(app):
    write_boards(app)
    user = sign_in(app, PHONE, PASSWORD)
    assert user["id"] == USER_ID

    app.click(user_chip(app, user["name"]))
    settings = app.find("panel", "设置")
    app.click(app.find("push button", "收集诊断信息", root=settings))
    pane = app.find("panel", "诊断信息")
    app.find("tool bar", "诊断信息", root=pane)

    report = wait_until(
        lambda: (text := report_text(app, pane)) and "\n扬声器列表: \n" in text and text.endswith("\n") and text,
        "the report to list the boards and the sound devices",
        timeout=20,
    )
    assert "\n开始收集信息...\n" in report
    assert f"\nID: {USER_ID}\n" in report
    assert "\nclientID: ******" in report and "\ntoken: ******" in report
    assert "\n偏好设置: \n{physicalPttEnabled: " in report
    assert "\nenglish: 0.000 KB\nchinese: 0.000 KB\n" in report
    size = lambda label: f"{len(BOARDS[label]) / 1024:.3f} KB"
    assert f"\nmath: {size('math')}\n" in report
    # The sound devices close the report: the choice, then the desktop's null devices.
    assert f"\ntrial: {size('trial')}\n\n音频设备: \n麦克风选择: 跟随系统\n扬声器选择: 跟随系统\n" in report
    assert "\n麦克风列表: \n  " in report and "(orvela_mic) [系统默认]\n" in report, report
    assert "(orvela_speaker) [系统默认]\n" in report and ".monitor" not in report, report
    app.screenshot("report")

    upload = app.find("push button", "上传诊断信息", root=pane)
    wait_until(lambda: app.is_enabled(upload), "the upload button to be enabled")
    app.click(upload)
    warning = app.find(("dialog", "alert"), "警告")
    app.screenshot("warning")
    app.click(app.find("push button", "确认上传", root=warning))

    report = wait_until(
        lambda: (text := report_text(app, pane)) and "诊断信息上传完成\n" in text and text,
        "the report to say the upload is done",
        timeout=30,
    )
    app.screenshot("uploaded")
    keys = dict(re.findall(r"Snapshot (\w+) 上传成功: (\S+)\n", report))
    assert sorted(keys) == ["math", "trial"], report
    assert "上传失败" not in report

    stored = app.control("/uploads")["objects"]
    for label, key in keys.items():
        assert key in stored, (key, stored)
        path = os.path.join(app.dir, "devserver", "storage", key)
        with open(path, encoding="utf-8") as f:
            assert f.read() == BOARDS[label]

    # The feedback event: "诊断信息" from the user, its "snapshots" context naming the objects. It is
    # sent in the background, so it may come a little after the report says done.
    def feedback_event():
        for received in app.control("/crash-reports").get("events", []):
            text = json.dumps(received.get("event"), ensure_ascii=False)
            if "诊断信息" in text and '"snapshots"' in text and all(key in text for key in keys.values()):
                return received
        return None

    received = wait_until(feedback_event, "the feedback event naming the uploads at the crash-report intake", 30)
    assert f"- {USER_ID}" in json.dumps(received["event"], ensure_ascii=False)
