"""No secret on disk, in the logs or at the crash-report intake: the trial child mistypes a canary
password, signs in with the right one, has a lesson turn, draws, collects and uploads diagnostics
while the intake refuses once (so the event waits in the crash queue), follows a deep link that
carries a code, crashes, starts again, signs in once more with a one-time code, and fails to sign
in with the saved account once the service has revoked its token. Then every file the program
wrote, its console log, and everything the lesson service's crash intake and storage received are
searched for the passwords, the codes, the bearer and lesson tokens and the client id, in the
clear and in the encodings a careless write would use. Only the masked tail of eight characters
that the diagnostics report shows may appear."""

import base64
import json
import os
import re
import signal
import time

from orvela_e2e import (
    answer_alert,
    draw_stroke,
    fill_login_form,
    open_login,
    push_to_talk,
    sign_out,
    submit_login,
    user_chip,
    wait_enabled,
    wait_until,
)

PHONE = "13800000001"  # seeded user 1001: a trial, its lesson opens at once
USER_ID = 1001
# Every seeded account gets this password from the service's command line.
CANARY_PASSWORD = "CanaryPw-7f3a9c"
# Refused by the service: the failed sign-in's error path must not keep it either.
WRONG_PASSWORD = "CanaryNo-2d81e6"
# A sign-in code of an outside identity provider, as a deep link hands it to the program.
DEEP_LINK_CODE = "CanaryWx-93c04e"
# How much of a token or client id the diagnostics report shows (after "******").
SHOWN_TAIL = 8
# Leading part of a token or client id searched on its own: a value cut short still leaks.
HEAD = 16


# The local lesson service gives every seeded account the canary as its password.
DEVSERVER_ARGS = ("--password", CANARY_PASSWORD)


# -- the secrets, as the service issued them ----------------------------------------------------


def sessions(app):
    """The service's sessions file, as bytes."""
    with open(os.path.join(app.dir, "devserver", "sessions.json"), "rb") as f:
        return f.read()


def issued_credentials(app, secrets):
    """Adds the user's current bearer tokens, one-time lesson connection tokens and client id,
    read from the service's own records (never from the program's store), to `secrets`.
    Returns those records."""
    records = sessions(app)
    state = json.loads(records)
    tokens = sorted(token for token, user in state["tokens"].items() if user == USER_ID)
    assert tokens, "the service issued no token to the user"
    lesson_tokens = sorted(t for t, entry in state["connectionTokens"].items() if entry["userId"] == USER_ID)
    for kind, values in (("token", tokens), ("lesson token", lesson_tokens)):
        for value in values:
            if value not in secrets.values():
                secrets[f"{kind} {sum(name.startswith(kind) for name in secrets) + 1}"] = value
    secrets["client id"] = state["clientIds"][str(USER_ID)]
    return records


# -- searching ----------------------------------------------------------------------------------


def _base64_runs(value):
    """The Base64 text of `value` at each of the three byte alignments it can have inside a
    longer encoded text, cut to the characters that depend on `value` alone."""
    runs = []
    for shift in range(3):
        text = base64.b64encode(b"\0" * shift + value).decode("ascii")
        start = -(-8 * shift // 6)
        end = 8 * (shift + len(value)) // 6
        run = text[start:end]
        url_safe = run.replace("+", "-").replace("/", "_")
        runs += [run] if url_safe == run else [run, url_safe]
    return runs


def needles(name, value, digits_only=False):
    """(form, compiled pattern) pairs for one secret: UTF-8, UTF-16LE, upper case, percent
    encoding and Base64, for the whole value and, for long ones, its head."""
    texts = {"": value}
    if len(value) > HEAD + SHOWN_TAIL:
        texts[f" (first {HEAD})"] = value[:HEAD]
    forms = []
    for part, text in texts.items():
        raw = text.encode("utf-8")
        variants = {"utf-8": raw, "utf-16le": text.encode("utf-16le")}
        if text.upper() != text:
            variants["upper case"] = text.upper().encode("utf-8")
        percent = "".join(c if c.isalnum() or c in "-._~" else "%%%02X" % ord(c) for c in text)
        if percent != text:
            variants["percent-encoded"] = percent.encode("ascii")
        for i, run in enumerate(_base64_runs(raw)):
            if len(run) >= 8:
                variants[f"base64 #{i}"] = run.encode("ascii")
        for form, needle in variants.items():
            pattern = re.escape(needle)
            if digits_only and form == "utf-8":
                # A six-digit code is only the code where no digit goes on either side of it.
                pattern = rb"(?<![0-9])" + pattern + rb"(?![0-9])"
            elif digits_only and form == "utf-16le":
                pattern = rb"(?<![0-9]\x00)" + pattern + rb"(?![0-9]\x00)"
            forms.append((f"{name}{part}, {form}", re.compile(pattern)))
    return forms


def new_files(folder, before):
    """Files that appeared directly in `folder` (the program's working folder) since `before`."""
    return [os.path.join(folder, name) for name in set(os.listdir(folder)) - before]


def program_files(app):
    """Every regular file the program could have written: its data, config, cache and temporary
    folders (store, boards, crash queue and records), its console log, and the desktop's home
    and runtime folders. The keyring's own files are left out: the Secret Service is where the
    master key is meant to be, and they are not the program's."""
    services = app.services
    home = services.env["HOME"]
    keyrings = os.path.join(home, ".local", "share", "keyrings")
    roots = [os.path.join(app.dir, "client"), home, services.env["XDG_RUNTIME_DIR"]]
    found = [os.path.join(app.dir, name) for name in os.listdir(app.dir) if re.fullmatch(r"orvela(-\d+)?\.log", name)]
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if os.path.join(folder, d) != keyrings]
            found += [os.path.join(folder, name) for name in files]
    return [path for path in found if os.path.isfile(path) and not os.path.islink(path)]


def service_received(app):
    """What reached the lesson service from the program outside its requests: the crash intake's
    kept envelopes and its parsed listing, and the diagnostics uploads."""
    data = os.path.join(app.dir, "devserver")
    found = []
    for root in (os.path.join(data, "crash-reports"), os.path.join(data, "storage")):
        for folder, _, files in os.walk(root):
            found += [os.path.join(folder, name) for name in files]
    return found


class Search:
    def __init__(self, app):
        self.app = app
        self.forms = []
        self.hits = {}  # (where, form) → first offset
        self.searched = set()

    def add(self, secrets, codes):
        self.forms = []
        for name, value in secrets.items():
            self.forms += needles(name, value)
        for i, code in enumerate(codes):
            self.forms += needles(f"code {i + 1}", code, digits_only=True)

    def bytes(self, where, data):
        self.searched.add(where)
        for form, pattern in self.forms:
            match = pattern.search(data)
            if match:
                self.hits.setdefault((where, form), match.start())

    def files(self, paths):
        for path in paths:
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue  # went away while searching (a file replaced atomically)
            self.bytes(os.path.relpath(path, self.app.services.dir), data)

    def everything(self):
        self.files(program_files(self.app))
        self.files(service_received(self.app))
        listing = self.app.control("/crash-reports")
        self.bytes("the crash intake's listing", json.dumps(listing, ensure_ascii=False).encode("utf-8"))

    def found_secrets(self):
        return {form.split(",")[0] for _, form in self.hits}

    def report(self):
        return "\n".join(f"{where} at byte {offset}: {form}" for (where, form), offset in sorted(self.hits.items()))


# -- the steps ----------------------------------------------------------------------------------


def diagnostics_uploaded(app, user):
    """Opens 收集诊断信息, waits for the report, uploads it and returns the report's text."""
    app.click(user_chip(app, user["name"]))
    settings = app.find("panel", "设置")
    app.click(app.find("push button", "收集诊断信息", root=settings))
    pane = app.find("panel", "诊断信息")
    text = lambda: (app.text(app.find("text", "诊断报告", root=pane)) or "").replace("\u200b", "")
    wait_until(lambda: "\ntrial: " in (text() or ""), "the report to list the boards", 20)
    upload = app.find("push button", "上传诊断信息", root=pane)
    wait_until(lambda: app.is_enabled(upload), "the upload button to be enabled")
    app.click(upload)
    warning = app.find(("dialog", "alert"), "警告")
    app.click(app.find("push button", "确认上传", root=warning))
    report = wait_until(lambda: "诊断信息上传完成\n" in (text() or "") and text(), "the upload to finish", 30)
    app.screenshot("diagnostics")
    return report


def crash_folder(app):
    return os.path.join(app.dir, "client", "share", "orvela", "crash-reports")


def crash_queue(app):
    return os.path.join(crash_folder(app), "crash-queue.dat")


def crash_records(app):
    folder = crash_folder(app)
    return [os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".record")]


def intake_events(app, kind):
    return [
        e for e in app.control("/crash-reports").get("events", []) if kind in json.dumps(e["event"], ensure_ascii=False)
    ]


def test_no_secret_reaches_disk_logs_or_the_crash_intake(app):
    started = time.monotonic()
    working_folder = os.getcwd()
    before = set(os.listdir(working_folder))
    search = Search(app)
    secrets = {"password": CANARY_PASSWORD, "wrong password": WRONG_PASSWORD, "deep link code": DEEP_LINK_CODE}
    codes = []

    # A mistyped password is refused; signed in with the canary password; a voice turn and a
    # stroke on the board.
    login = open_login(app)
    fill_login_form(app, login, PHONE, WRONG_PASSWORD)
    submit_login(app, login)
    answer_alert(app, "登录失败")
    password = app.find(("password text", "text"), "密码", root=login)
    password.queryEditableText().setTextContents(CANARY_PASSWORD)
    app.click(wait_enabled(app, app.find("push button", "登录", root=login)))  # consent is given
    app.gone("panel", "登录", 20)
    user = app.user(PHONE)
    user_chip(app, user["name"])
    assert user["id"] == USER_ID
    issued_credentials(app, secrets)
    wait_until(lambda: app.user(PHONE)["connected"], "the trial lesson to connect", 30)
    push_to_talk(app)
    draw_stroke(app)

    # Diagnostics while the intake refuses the first envelope: the feedback event waits in the
    # crash queue on disk, and is searched there before it is sent again.
    app.control("/faults/crash-intake", {"status": 503, "count": 1})
    report = diagnostics_uploaded(app, user)
    # What the report shows of the credentials is the masked tail, never more.
    assert f"\nclientID: ******{secrets['client id'][-SHOWN_TAIL:]}\n" in report
    assert f"\ntoken: ******{secrets['token 1'][-SHOWN_TAIL:]}\n" in report
    wait_until(lambda: app.control("/crash-reports")["refused"], "the intake to refuse the feedback event", 20)
    search.add(secrets, codes)
    search.files([crash_queue(app)])
    assert os.path.getsize(crash_queue(app)) > 100, "the refused feedback event is not in the crash queue"
    wait_until(lambda: intake_events(app, "诊断信息"), "the feedback event to reach the intake", 30)

    # A deep link with a code, handed over by a second start, is the last navigation before a
    # crash; the record the crash handler writes is sent by the next start.
    second = app.launch(f"/app/wechat/classroom?state=orvela&code={DEEP_LINK_CODE}")
    assert app.wait_for_exit(second) == 0
    wait_until(lambda: "Convert deep link /app/wechat/classroom -> " in app.log(), "the deep link to be followed")
    os.kill(app.orvela.pid, signal.SIGSEGV)
    app.wait_for_exit(app.orvela)
    assert any(os.path.getsize(path) for path in crash_records(app)), "the crash left no record"
    search.everything()
    app.restart()
    user_chip(app, user["name"])
    wait_until(lambda: intake_events(app, "SIGSEGV"), "the crash report to reach the intake", 30)
    wait_until(lambda: app.user(PHONE)["connected"], "the restored sign-in to connect the lesson", 30)
    issued_credentials(app, secrets)

    # Signed out and in again with a one-time code: a new token and lesson token.
    sign_out(app, user["name"])
    login = open_login(app)
    codes.append(fill_login_form(app, login, PHONE))
    submit_login(app, login)
    app.gone("panel", "登录", 20)
    user_chip(app, user["name"])
    wait_until(lambda: app.user(PHONE)["connected"], "the lesson to connect again", 30)
    records = issued_credentials(app, secrets)
    assert len([name for name in secrets if name.startswith("token")]) == 2

    # The service revokes the token: signed out; the saved account's quick sign-in with the
    # revoked token fails and the account is forgotten.
    app.control("/revoke", {"user": PHONE})
    answer_alert(app, "认证失败", timeout=20)
    login = open_login(app)
    app.click(app.find("push button", user["name"], root=login))
    answer_alert(app, "登录失败", timeout=20)

    # The program ends as a person quits it; then everything is searched for every secret.
    for process in reversed(app.processes):
        process.stop()
    app.processes = []
    search.add(secrets, codes)
    search.everything()
    search.files(new_files(working_folder, before))
    assert any(path.endswith("local_store.json") for path in search.searched), sorted(search.searched)
    assert not search.hits, "secrets found (where, at which byte, which secret in which form):\n" + search.report()

    # The same search finds them where they belong: the service's own records and console.
    control = Search(app)
    control.add(secrets, codes)
    control.bytes("the service's sessions", records)
    control.files([app.devserver.log])
    found = control.found_secrets()
    assert found >= {"token 2", "client id", "code 1"}, control.report()
    assert any(name.startswith("lesson token") for name in found), control.report()
    print(f"searched {len(search.searched)} files for {len(search.forms)} forms in {time.monotonic() - started:.1f} s")
