"""Whole-program tests: the real orvela under Xvfb, driven only through the accessibility tree.

`Services` starts, once per test process, what the program needs from its desktop: an X server
(Xvfb, no window manager), a private D-Bus session with the accessibility bus, PulseAudio with the
null speaker and the virtual microphone, and an unlocked keyring. `App` starts, per test, the local
lesson service and the program against it, and offers what a person does: find a control by role
and accessible name, click it, type, press keys, read it, wait for it, take a screenshot.

Every wait is bounded and says what it waited for; a failed wait writes a screenshot. Every
process runs in a process group of its own that is killed on teardown, and this process is the
child subreaper, so that nothing a test started outlives it. A missing service is a failure,
never a skip.
"""

import contextlib
import ctypes
import json
import math
import os
import re
import shutil
import signal
import ssl
import struct
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# CTest passes the built programs; by hand the debug build is used.
BUILD_DIR = os.path.join(SOURCE_DIR, "build", os.environ.get("ORVELA_PRESET", "debug"))
ORVELA = os.environ.get("ORVELA_EXECUTABLE", os.path.join(BUILD_DIR, "host", "linux", "orvela"))
DEVSERVER = os.environ.get("ORVELA_DEVSERVER", os.path.join(BUILD_DIR, "devserver", "orvela-devserver"))
# Pictures of each build tree apart, so that one preset's run does not overwrite another's.
ARTIFACTS_DIR = os.environ.get(
    "ORVELA_ARTIFACTS_DIR", os.path.join(SOURCE_DIR, "build", "artifacts", os.path.basename(BUILD_DIR))
)
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# A common laptop screen: the window (1280 x 720 at 10, 10) fits, and screenshots stay small.
SCREEN = "1366x768x24"
START_TIMEOUT = 30.0
DEFAULT_TIMEOUT = 10.0
POLL_INTERVAL = 0.05

# Variables of an outer desktop that would lead a client of ours out of the private one.
_FOREIGN_DESKTOP = (
    "AT_SPI_BUS_ADDRESS",
    "WAYLAND_DISPLAY",
    "GNOME_KEYRING_CONTROL",
    "SSH_AUTH_SOCK",
    "PULSE_SERVER",
    "ORVELA_TEST_KEYRING",
    "QT_QPA_PLATFORM",
)

_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


class HarnessError(AssertionError):
    """A step of a test could not be done; the message says which and why."""


def _die_with_parent():
    # Runs in the child before exec: a harness killed outright takes its services with it.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _require_program(path, package):
    found = path if os.path.isabs(path) else shutil.which(path)
    if not found or not os.access(found, os.X_OK):
        raise HarnessError(f"missing service: {path} is not installed (Debian package {package}; scripts/setup)")
    return found


def _tail(path, lines=40):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


class Process:
    """A child in a process group of its own, its output in a log file."""

    def __init__(self, name, argv, env, log_dir, stdin=None, pass_fds=()):
        self.name = name
        self.log = os.path.join(log_dir, f"{name}.log")
        with open(self.log, "wb") as out:
            self.popen = subprocess.Popen(
                argv,
                env=env,
                stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                stdout=out,
                stderr=subprocess.STDOUT,
                process_group=0,
                preexec_fn=_die_with_parent,
                pass_fds=pass_fds,
            )
        if stdin is not None:
            self.popen.stdin.write(stdin)
            self.popen.stdin.close()

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def describe_end(self):
        return f"{self.name} exited with status {self.popen.returncode}; its log ends:\n{_tail(self.log)}"

    def stop(self, grace=5.0):
        """SIGTERM to the group, SIGKILL to what is left after `grace` seconds."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.popen.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.popen.wait(timeout=grace)
                _reap_group(self.popen.pid, grace)
                return
            except subprocess.TimeoutExpired:
                continue
        self.popen.wait()


def _group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def _reap_group(pgid, grace):
    # The leader is gone; children that ignored SIGTERM must not outlive it.
    deadline = time.monotonic() + grace
    while _group_alive(pgid) and time.monotonic() < deadline:
        _reap_orphans()
        time.sleep(POLL_INTERVAL)
    if _group_alive(pgid):
        try:
            os.killpg(pgid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _orphans():
    """Processes that this process adopted as child subreaper (their parent ended)."""
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2 :].split()
        if int(fields[1]) == me and fields[0] != "Z":
            found.append(int(entry))
    return found


def _reap_orphans():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def wait_until(condition, what, timeout=DEFAULT_TIMEOUT, on_timeout=None):
    """Polls `condition` until it returns something true and returns that; fails after `timeout`
    seconds with a message naming `what` was awaited."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            detail = on_timeout() if on_timeout else ""
            raise HarnessError(f"waited {timeout:g} s for {what}" + (f"\n{detail}" if detail else ""))
        time.sleep(POLL_INTERVAL)


def _dbus_call(env, destination, path, method, *args):
    result = subprocess.run(
        ["dbus-send", "--session", "--print-reply", f"--dest={destination}", path, method, *args],
        env=env,
        capture_output=True,
        text=True,
        timeout=10,
    )
    return result.stdout if result.returncode == 0 else None


def _name_has_owner(env, name):
    reply = _dbus_call(
        env,
        "org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner",
        f"string:{name}",
    )
    return reply is not None and "boolean true" in reply


class Services:
    """The desktop of one test process. Start it before importing pyatspi: the accessibility
    library finds its bus through the environment this sets."""

    def __init__(self, screen=SCREEN, scale=None):
        """`screen` is Xvfb's screen ("WIDTHxHEIGHTxDEPTH" in device pixels); `scale`, when
        given, is the device pixel ratio orvela runs at (QT_SCALE_FACTOR)."""
        self.dir = None
        self.processes = []
        self.env = None
        self.display = None
        self.pulseaudio = None
        self.screen = screen
        self.scale = scale

    def start(self):
        _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1)
        self.dir = tempfile.mkdtemp(prefix="orvela-e2e.")
        try:
            self._start()
        except BaseException:
            self.stop()
            raise
        return self

    def _start(self):
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        home = os.path.join(self.dir, "home")
        os.makedirs(os.path.join(home, ".local", "share", "keyrings"))
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_SESSION_TYPE": "x11",
        }
        for key in ("CI", "ORVELA_PRESET"):
            if key in os.environ:
                env[key] = os.environ[key]

        # X server: Xvfb picks a free display and writes its number once it accepts clients.
        _require_program("Xvfb", "xvfb")
        read_end, write_end = os.pipe()
        xvfb = self._spawn(
            "xvfb",
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset"],
            env,
            pass_fds=(write_end,),
        )
        os.close(write_end)
        number = self._read_display(read_end, xvfb)
        env["DISPLAY"] = f":{number}"
        self.display = env["DISPLAY"]

        # Private session bus; the accessibility bus registers on it.
        _require_program("dbus-daemon", "dbus")
        bus = self._spawn(
            "dbus",
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address", f"unix:path={runtime}/bus"],
            env,
        )
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={runtime}/bus"
        wait_until(
            lambda: _name_has_owner(env, "org.freedesktop.DBus") or not bus.running(),
            "the private D-Bus session to answer",
            START_TIMEOUT,
        )
        self._check_running(bus, "the private D-Bus session")

        _require_program(AT_SPI_BUS_LAUNCHER, "at-spi2-core")
        a11y = self._spawn("at-spi-bus", [AT_SPI_BUS_LAUNCHER, "--launch-immediately", "--a11y=1"], env)
        wait_until(
            lambda: _dbus_call(env, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress")
            or not a11y.running(),
            "the accessibility bus (org.a11y.Bus) to answer",
            START_TIMEOUT,
        )
        self._check_running(a11y, "the accessibility bus")

        # Unlocked keyring, in the foreground so that it stays in its process group.
        _require_program("gnome-keyring-daemon", "gnome-keyring")
        keyring = self._spawn(
            "keyring",
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            env,
            stdin=b"orvela-test-keyring",
        )
        wait_until(
            lambda: _name_has_owner(env, "org.freedesktop.secrets") or not keyring.running(),
            "the keyring (org.freedesktop.secrets) to answer",
            START_TIMEOUT,
        )
        self._check_running(keyring, "the keyring")

        # PulseAudio: the null speaker, and a virtual microphone fed through orvela_mic_feed.
        env["PULSE_RUNTIME_PATH"] = os.path.join(runtime, "pulse")
        env["PULSE_STATE_PATH"] = os.path.join(self.dir, "pulse-state")
        os.makedirs(env["PULSE_RUNTIME_PATH"])
        os.makedirs(env["PULSE_STATE_PATH"])
        self.pulseaudio = self._start_pulseaudio(env)

        _require_program("xdotool", "xdotool")
        _require_program("import", "imagemagick")
        self.env = env
        # This process is a client of the same desktop (the accessibility library reads these).
        for key in _FOREIGN_DESKTOP:
            os.environ.pop(key, None)
        os.environ.update(env)

    def _start_pulseaudio(self, env, name="pulseaudio"):
        _require_program("pulseaudio", "pulseaudio")
        _require_program("pactl", "pulseaudio-utils")
        pulse = self._spawn(
            name,
            [
                "pulseaudio",
                "--daemonize=no",
                "--exit-idle-time=-1",
                "--disallow-exit",
                "-n",
                "--load=module-native-protocol-unix",
                "--load=module-null-sink sink_name=orvela_speaker rate=48000",
                "--load=module-null-sink sink_name=orvela_mic_feed rate=16000 channels=1",
                "--load=module-remap-source source_name=orvela_mic master=orvela_mic_feed.monitor",
            ],
            env,
        )
        pactl = lambda *args: subprocess.run(["pactl", *args], env=env, capture_output=True, timeout=10)
        wait_until(
            lambda: pactl("info").returncode == 0 or not pulse.running(), "PulseAudio to answer", START_TIMEOUT
        )
        self._check_running(pulse, "PulseAudio")
        for args in (("set-default-sink", "orvela_speaker"), ("set-default-source", "orvela_mic")):
            if pactl(*args).returncode != 0:
                raise HarnessError(f"missing service: pactl {' '.join(args)} failed")
        return pulse

    def kill_pulseaudio(self):
        """Kills the audio server outright (SIGKILL), as a crash would."""
        os.killpg(self.pulseaudio.pid, signal.SIGKILL)
        self.pulseaudio.popen.wait(timeout=10)
        wait_until(
            lambda: not os.path.exists(os.path.join(self.env["PULSE_RUNTIME_PATH"], "pid"))
            or subprocess.run(["pactl", "info"], env=self.env, capture_output=True, timeout=10).returncode != 0,
            "PulseAudio to be gone",
        )

    def start_pulseaudio(self):
        """Starts the audio server again with the same devices (after `kill_pulseaudio`)."""
        pidfile = os.path.join(self.env["PULSE_RUNTIME_PATH"], "pid")
        if os.path.exists(pidfile):
            os.remove(pidfile)  # left by the killed server
        self.processes.remove(self.pulseaudio)
        self.pulseaudio = self._start_pulseaudio(self.env, f"pulseaudio-{len(self.processes)}")

    def _spawn(self, name, argv, env, stdin=None, pass_fds=()):
        process = Process(name, argv, env, self.dir, stdin=stdin, pass_fds=pass_fds)
        self.processes.append(process)
        return process

    def _check_running(self, process, what):
        if not process.running():
            raise HarnessError(f"missing service: {what} did not start: {process.describe_end()}")

    def _read_display(self, read_end, xvfb):
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        os.set_blocking(read_end, False)
        try:
            while not number.endswith(b"\n"):
                if not xvfb.running():
                    raise HarnessError(f"missing service: the X server did not start: {xvfb.describe_end()}")
                if time.monotonic() > deadline:
                    raise HarnessError(f"waited {START_TIMEOUT:g} s for the X server (Xvfb) to accept clients")
                try:
                    chunk = os.read(read_end, 16)
                except BlockingIOError:
                    time.sleep(POLL_INTERVAL)
                    continue
                if not chunk:
                    time.sleep(POLL_INTERVAL)
                    continue
                number += chunk
        finally:
            os.close(read_end)
        return int(number)

    def stop(self):
        for process in reversed(self.processes):
            process.stop()
        self.processes = []
        # Whatever a service started and left behind (an activated registry daemon) was adopted.
        deadline = time.monotonic() + 5
        while (orphans := _orphans()) and time.monotonic() < deadline:
            for pid in orphans:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            _reap_orphans()
            time.sleep(POLL_INTERVAL)
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None


_pyatspi = None


def _atspi():
    global _pyatspi
    if _pyatspi is None:
        try:
            import pyatspi  # noqa: PLC0415 (needs the environment Services sets)
        except ImportError as error:
            raise HarnessError(f"missing service: pyatspi ({error}; Debian package python3-pyatspi)") from error
        _pyatspi = pyatspi
    return _pyatspi


def role_name(accessible):
    return accessible.getRoleName()


def _states(accessible):
    return accessible.getState()


def _has_role(accessible, role):
    return role_name(accessible) in ((role,) if isinstance(role, str) else role)


def _roles_text(role):
    return role if isinstance(role, str) else " or ".join(role)


def _name_text(name):
    return repr(name.pattern) if hasattr(name, "pattern") else repr(name)


def describe(accessible):
    try:
        return f"{role_name(accessible)} {accessible.name!r}"
    except Exception:  # noqa: BLE001 (the object may be gone)
        return "a control that is gone"


class App:
    """The local lesson service and one run of orvela against it, on `services`' desktop."""

    def __init__(self, services, test_name, args=()):
        self.services = services
        self.test_name = re.sub(r"[^A-Za-z0-9_.-]+", "_", test_name)
        self.args = list(args)
        self.dir = None
        self.devserver = None
        self.orvela = None
        self.window = None
        self.accessible_app = None
        self.control_url = None
        self.control_secret = None
        self.service_url = None
        self.ca_file = None
        self.config = None
        self.processes = []
        self.screenshots = []
        self.devserver_starts = 0
        self.launches = 0
        # More options of the local lesson service (e.g. "--password"), set before `start`.
        self.devserver_args = []
        # The programs started, set before `start`: the built ones unless a test installed others.
        self.program = ORVELA
        self.devserver_program = DEVSERVER

    # -- start and stop -------------------------------------------------------------------------

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="app.", dir=self.services.dir)
        try:
            self._start_devserver()
            self._start_program()
        except BaseException:
            self._failure_screenshot("start")
            self.stop()
            raise
        return self

    def start_service(self):
        """Starts the local lesson service alone, for tests that start orvela themselves
        (`start_program`)."""
        self.dir = tempfile.mkdtemp(prefix="app.", dir=self.services.dir)
        try:
            self._start_devserver()
        except BaseException:
            self.stop()
            raise
        return self

    def start_program(self, name, env, *args):
        """Starts orvela against the local lesson service with `env` (see `env()`), as a process
        that `stop` ends. Returns the process."""
        _require_program(ORVELA, "orvela: build it (cmake --build --preset debug)")
        process = Process(name, [ORVELA, "--config", self.config, *args], env, self.dir)
        self.processes.append(process)
        return process

    def _start_program(self):
        self.launch(*self.args)
        self.accessible_app = self.application()
        self.window = self.top_level("Orvela", START_TIMEOUT)
        self._decline_update()
        self.focus_window()

    def restart(self):
        """Ends orvela and starts it again with the same data, against the same service, as a
        person who quits and opens the program again."""
        for process in reversed(self.processes):
            process.stop()
        self.processes = []
        self.orvela = None
        self.window = None
        self.accessible_app = None
        self._start_program()
        return self

    def env(self):
        env = dict(self.services.env)
        data = os.path.join(self.dir, "client")
        env.update(
            {
                "QT_QPA_PLATFORM": "xcb",
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                "QT_ACCESSIBILITY": "1",
                "XDG_DATA_HOME": os.path.join(data, "share"),
                "XDG_CONFIG_HOME": os.path.join(data, "config"),
                "XDG_CACHE_HOME": os.path.join(data, "cache"),
            }
        )
        if self.services.scale:
            env["QT_SCALE_FACTOR"] = str(self.services.scale)
        return env

    def _start_devserver(self, port=0, control_port=0):
        _require_program(self.devserver_program, "orvela-devserver: build it (cmake --build --preset debug)")
        data = os.path.join(self.dir, "devserver")
        config = os.path.join(data, "client-config.json")
        for stale in (config, os.path.join(data, "devserver.json")):
            if os.path.exists(stale):
                os.remove(stale)  # written again once the restarted service listens
        self.devserver_starts += 1
        name = "devserver" if self.devserver_starts == 1 else f"devserver-{self.devserver_starts}"
        server = self.devserver = Process(
            name,
            [self.devserver_program, "--data", data, "--port", str(port), "--control-port", str(control_port), *self.devserver_args],
            self.services.env,
            self.dir,
        )
        wait_until(
            lambda: os.path.exists(config) or not server.running(),
            "the local lesson service to write client-config.json",
            START_TIMEOUT,
        )
        if not server.running():
            raise HarnessError(f"the local lesson service did not start: {server.describe_end()}")
        with open(os.path.join(data, "devserver.json"), encoding="utf-8") as f:
            state = json.load(f)
        self.control_url = state["controlUrl"]
        self.control_secret = state["controlSecret"]
        self.service_url = state["serviceBaseUrl"]
        self.ca_file = state["caCertificateFile"]
        self.config = config

    def stop_devserver(self):
        """Stops the local lesson service as a crash or a redeploy would: its connections end
        without a close frame. Returns its ports, for `start_devserver`."""
        state = self.control("/state")
        self.devserver.stop()
        return state["port"], state["controlPort"]

    def start_devserver(self, ports):
        """Starts the local lesson service again on the same ports with the same data."""
        self._start_devserver(*ports)

    def control(self, path, body=None, expect=(200,)):
        """The local lesson service's control API (devserver/devserver_control.h): a GET without
        `body`, else a POST of `body` as JSON. Returns the decoded answer."""
        status, text = self.control_call(path, body)
        if status not in expect:
            raise HarnessError(f"control API {path}: status {status}: {text[:300]!r}")
        return json.loads(text) if text else None

    def control_call(self, path, body=None):
        """One control API call with the service's secret (from its devserver.json): a GET without
        `body`, else a POST of `body` as JSON. Returns the status and the undecoded answer."""
        data = None if body is None else json.dumps(body).encode("utf-8")
        request = urllib.request.Request(self.control_url + path, data=data, method="GET" if body is None else "POST")
        request.add_header("Authorization", "Bearer " + self.control_secret)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                return reply.status, reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def user(self, phone):
        """The local lesson service's record of the user with `phone` (id, name, case, connected)."""
        for user in self.control("/state")["users"]:
            if user["phone"] == phone:
                return user
        raise HarnessError(f"the local lesson service has no user with the phone {phone}")

    def devserver_log(self):
        return _tail(self.devserver.log, 400) if self.devserver else ""

    def service_get(self, path):
        """GET on the local lesson service (HTTPS, trusting its CA); the decoded JSON."""
        context = ssl.create_default_context(cafile=self.ca_file)
        with urllib.request.urlopen(self.service_url + path, context=context, timeout=10) as reply:
            return json.load(reply)

    def _decline_update(self):
        """The service may offer a newer version than the one built; the program then asks at
        start whether to update. Answer "稍后" so that the prompt does not take the keyboard."""
        offered = self.service_get("/api/app_version/")["version"]
        built = subprocess.run([self.devserver_program, "--version"], capture_output=True, text=True, timeout=10)
        built = built.stdout.split()[-1] if built.returncode == 0 else ""
        as_tuple = lambda version: tuple(int(part) for part in re.findall(r"\d+", version))
        if as_tuple(offered) <= as_tuple(built):
            return
        prompt = self.find(("dialog", "alert"), "发现新版本", START_TIMEOUT)
        self.click(self.find("push button", "稍后", root=prompt))
        self.gone(("dialog", "alert"), "发现新版本")

    def launch(self, *args):
        """Starts orvela with `args`; the first start is the program under test, a later one is a
        second start (which hands its location to the first and exits). Returns the process."""
        _require_program(self.program, "orvela: build it (cmake --build --preset debug)")
        self.launches += 1
        name = "orvela" if self.launches == 1 else f"orvela-{self.launches}"
        process = Process(name, [self.program, "--config", self.config, *args], self.env(), self.dir)
        self.processes.append(process)
        if self.orvela is None:
            self.orvela = process
        return process

    def application(self):
        """The accessible application of the running orvela process."""
        desktop = _atspi().Registry.getDesktop(0)

        def ours():
            if not self.orvela.running():
                raise HarnessError(f"orvela ended while starting: {self.orvela.describe_end()}")
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.orvela.pid:
                        return app
                except Exception:  # noqa: BLE001 (an application that just went away)
                    continue
            return None

        return wait_until(ours, "orvela to appear on the accessibility bus", START_TIMEOUT)

    def _top_level(self, name):
        app = self.accessible_app
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            try:
                if child is not None and child.name == name and self.is_showing(child):
                    return child
            except Exception:  # noqa: BLE001 (a window that just closed)
                continue
        return None

    def top_level(self, name, timeout=DEFAULT_TIMEOUT, what=None):
        """A window of the program (the main window, a separate dialog) by its title."""

        def showing():
            if not self.orvela.running():
                raise HarnessError(f"orvela ended: {self.orvela.describe_end()}")
            return self._top_level(name)

        return wait_until(
            showing,
            what or f"a window titled {name!r}",
            timeout,
            on_timeout=lambda: self._failure_screenshot(name) + "\nThe program's windows:\n" + self.tree(self.accessible_app),
        )

    def stop(self):
        for process in reversed(self.processes):
            process.stop()
        if self.devserver:
            self.devserver.stop()
        self.processes = []
        self.window = None

    def wait_for_exit(self, process, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not process.running(), f"{process.name} to exit", timeout)
        return process.popen.returncode

    def log(self):
        return _tail(self.orvela.log, 200) if self.orvela else ""

    # -- finding --------------------------------------------------------------------------------

    def find(self, role, name, timeout=DEFAULT_TIMEOUT, root=None, showing=True):
        """The first control with `role` (an AT-SPI role name such as "push button", or a tuple of
        them) and accessible name `name` (a string, or a compiled pattern matched against the
        whole name) under `root` (every window of the program by default). Only controls a person
        can see count unless `showing` is False. A callable `root` is called afresh on every poll, so
        a page the program replaces meanwhile is not searched stale."""
        what = f"a {_roles_text(role)} named {_name_text(name)}"

        def search():
            where = self._root(root)
            return where is not None and self._search(where, role, name, showing)

        return wait_until(
            search,
            what + (" to show" if showing else " to exist"),
            timeout,
            on_timeout=lambda: self._failure_screenshot(what) + "\nThe program shows:\n" + self.tree(self._root(root)),
        )

    def _root(self, root):
        if callable(root):
            return root()
        return root or self.accessible_app

    def find_all(self, role, root=None, showing=True):
        found = []
        where = self._root(root)
        if where is not None:
            self._walk(where, lambda a: found.append(a) if _has_role(a, role) else None, showing)
        return found

    def gone(self, role, name, timeout=DEFAULT_TIMEOUT, root=None):
        """Waits until no showing control with `role` and `name` is left."""
        what = f"the {_roles_text(role)} {_name_text(name)} to go away"

        def absent():
            where = self._root(root)
            return where is None or self._search(where, role, name, True) is None

        wait_until(
            absent,
            what,
            timeout,
            on_timeout=lambda: self._failure_screenshot(what) + "\nThe program shows:\n" + self.tree(self._root(root)),
        )

    def _search(self, root, role, name, showing):
        match = []

        def visit(accessible):
            if match or not _has_role(accessible, role):
                return
            text = accessible.name or ""
            if name.fullmatch(text) if hasattr(name, "fullmatch") else text == name:
                match.append(accessible)

        self._walk(root, visit, showing)
        return match[0] if match else None

    def _walk(self, root, visit, showing):
        state = _atspi().STATE_SHOWING
        stack = [root]
        while stack:
            accessible = stack.pop()
            try:
                if showing and accessible is not root and not _states(accessible).contains(state):
                    continue
                visit(accessible)
                children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
            except Exception:  # noqa: BLE001 (a control that went away while walking)
                continue
            stack.extend(reversed([c for c in children if c is not None]))

    def tree(self, root=None, depth=0, limit=400):
        """The showing part of the tree as indented "role 'name' [states]" lines."""
        lines = []

        def render(accessible, level):
            if len(lines) >= limit:
                return
            try:
                states = self.states(accessible)
                if level and "showing" not in states:
                    return
                flags = [s for s in ("enabled", "focused", "checked", "selected") if s in states]
                lines.append("  " * level + f"{describe(accessible)} [{' '.join(flags)}]")
                for i in range(accessible.childCount):
                    child = accessible.getChildAtIndex(i)
                    if child is not None:
                        render(child, level + 1)
            except Exception:  # noqa: BLE001
                return

        root = root or self.accessible_app
        if root is None:
            return "(the program is not on the accessibility bus)"
        render(root, depth)
        return "\n".join(lines)

    # -- reading --------------------------------------------------------------------------------

    def states(self, accessible):
        pyatspi = _atspi()
        return {pyatspi.stateToString(s) for s in _states(accessible).getStates()}

    def is_enabled(self, accessible):
        return "enabled" in self.states(accessible) and "sensitive" in self.states(accessible)

    def is_showing(self, accessible):
        return "showing" in self.states(accessible)

    def text(self, accessible):
        """What a label shows: its text, else its accessible name."""
        try:
            text = accessible.queryText()
            return text.getText(0, text.characterCount)
        except NotImplementedError:
            return accessible.name

    def extents(self, accessible):
        box = accessible.queryComponent().getExtents(_atspi().DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    # -- acting ---------------------------------------------------------------------------------

    def click(self, accessible):
        """Presses a control as a person would: its press action, else a mouse click on it."""
        self._check_usable(accessible, "click")
        try:
            action = accessible.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            names = []
        for wanted in ("Press", "Toggle", "Activate", "press", "click"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        self.mouse_click(accessible)

    def mouse_click(self, accessible):
        """A real click at the middle of the control (X test extension, through xdotool)."""
        x, y, width, height = self.extents(accessible)
        self.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def focus_window(self, window=None):
        """Without a window manager nothing gives a window the keyboard: give it the X input
        focus (the main window by default) and wait until it is active. A click would do too,
        but anywhere on the classroom it would draw on the board."""
        window = window or self.window
        found = subprocess.run(
            ["xdotool", "search", "--pid", str(self.orvela.pid)],
            env=self.services.env,
            capture_output=True,
            text=True,
            timeout=20,
        )
        for wid in found.stdout.split():
            name = subprocess.run(
                ["xdotool", "getwindowname", wid], env=self.services.env, capture_output=True, text=True, timeout=20
            )
            if name.stdout.strip() == window.name:
                self.xdotool("windowfocus", "--sync", wid)
                break
        else:
            # Not --sync: xdotool then waits for a motion that never comes when the pointer is
            # already there. The server handles the move before the click anyway.
            x, y, _, _ = self.extents(window)
            self.xdotool("mousemove", str(x + 1), str(y + 1), "click", "1")
        wait_until(lambda: "active" in self.states(window), f"the window {window.name!r} to become active")

    def newest_window(self):
        """The program's window that a window manager would have given the keyboard: the last
        one opened that shows (a dialog of its own, else the main window)."""
        app = self.accessible_app
        windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
        showing = [w for w in windows if w is not None and self.is_showing(w)]
        return showing[-1] if showing else self.window

    def type_text(self, accessible, text):
        """Puts `text` into an editable control at its caret: through its editable-text
        interface, or as key presses when it has none."""
        self._check_usable(accessible, "type into")
        try:
            editable = accessible.queryEditableText()
        except NotImplementedError:
            editable = None
        if editable is not None:
            caret = accessible.queryText().caretOffset
            if not editable.insertText(max(caret, 0), text, len(text)):
                raise HarnessError(f"{describe(accessible)} refused the text {text!r}")
            return
        accessible.queryComponent().grabFocus()
        wait_until(lambda: "focused" in self.states(accessible), f"{describe(accessible)} to take the focus")
        self.xdotool("type", "--delay", "20", text)

    def press_key(self, *keys):
        """Presses keys (X keysym names such as "Return", "Escape", "Tab", "ctrl+w") in the
        program's newest window."""
        window = self.newest_window()
        if "active" not in self.states(window):
            self.focus_window(window)
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)

    def _check_usable(self, accessible, verb):
        states = self.states(accessible)
        if "showing" not in states:
            raise HarnessError(f"cannot {verb} {describe(accessible)}: it is not showing")
        if "enabled" not in states or "sensitive" not in states:
            raise HarnessError(f"cannot {verb} {describe(accessible)}: it is disabled")

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env=self.services.env, capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            raise HarnessError(f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")

    # -- screenshots ----------------------------------------------------------------------------

    def screenshot(self, name):
        """Writes the whole screen to build/artifacts/<preset>/<test>-<name>.png and returns the path."""
        os.makedirs(ARTIFACTS_DIR, exist_ok=True)
        path = os.path.join(ARTIFACTS_DIR, f"{self.test_name}-{name}.png")
        result = subprocess.run(
            ["import", "-window", "root", path], env=self.services.env, capture_output=True, text=True, timeout=30
        )
        if result.returncode != 0:
            raise HarnessError(f"screenshot {path} failed: {result.stderr.strip()}")
        self.screenshots.append(path)
        return path

    def _failure_screenshot(self, what):
        try:
            return "screenshot: " + self.screenshot("failure")
        except Exception as error:  # noqa: BLE001 (the failure being reported matters more)
            return f"(no screenshot while waiting for {what}: {error})"


# -- what a person does in Orvela (shared by the whole-program tests) ---------------------------

SIGN_IN_TIMEOUT = 20.0
# A lesson connection is tried six times over about 15 s before the program gives up.
RECONNECT_TIMEOUT = 30.0


def classroom(app, timeout=DEFAULT_TIMEOUT):
    """The classroom page (the program's first screen)."""
    return app.find("panel", "课堂", timeout)


def in_classroom(app):
    """A `root` for finding controls on the classroom page as it is at each poll: signing in or out
    reloads the page, and a search rooted at the page it replaced never finds anything."""
    return lambda: app._search(app.accessible_app, "panel", "课堂", True) or None


def open_login(app):
    """Opens the login screen with the classroom's "登录" button; returns the login page."""
    app.click(app.find("push button", "登录", root=in_classroom(app)))
    return app.find("panel", "登录")


def one_time_code(app, phone, previous=None, timeout=DEFAULT_TIMEOUT):
    """The sign-in code the local lesson service sent to `phone`, once it differs from `previous`."""

    def issued():
        answer = app.control("/code?phone=" + urllib.request.quote(phone), expect=(200, 404))
        code = answer.get("code") if answer else None
        return code if code and code != previous else None

    return wait_until(issued, f"the local lesson service to send a sign-in code to {phone}", timeout)


def wait_enabled(app, accessible, timeout=DEFAULT_TIMEOUT):
    wait_until(lambda: app.is_enabled(accessible), f"{describe(accessible)} to be enabled", timeout)
    return accessible


def fill_login_form(app, login, phone, password=None):
    """Fills the login form: the phone, then a code requested from the service (or the
    password). Returns the code used (None with a password)."""
    use_phone = app._search(login, "push button", "使用手机号登录", True)
    if use_phone is not None:
        app.click(use_phone)
    app.type_text(app.find("text", "手机号", root=login), phone)
    if password is not None:
        app.click(app.find("push button", "使用密码登录", root=login))
        app.type_text(app.find(("password text", "text"), "密码", root=login), password)
        return None
    previous = app.control("/code?phone=" + urllib.request.quote(phone), expect=(200, 404))
    previous = previous.get("code") if previous else None
    app.click(wait_enabled(app, app.find("push button", "获取验证码", root=login)))
    code = one_time_code(app, phone, previous)
    app.type_text(app.find("text", "验证码", root=login), code)
    return code


def submit_login(app, login, consent=True):
    """Presses "登录" and answers the consent dialog ("同意" or "不同意")."""
    app.click(wait_enabled(app, app.find("push button", "登录", root=login)))
    dialog = app.find("dialog", "用户协议与隐私政策")
    app.click(app.find("push button", "同意" if consent else "不同意", root=dialog))
    app.gone("dialog", "用户协议与隐私政策")


def user_chip_name(name):
    return name or "无姓名"


def user_chip(app, name, timeout=SIGN_IN_TIMEOUT):
    """The classroom's chip of the signed-in user (a button named by the user's name)."""
    return app.find("push button", name or "无姓名", timeout, root=in_classroom(app))


def sign_in(app, phone, password=None):
    """Signs in on the login screen as a person does: the phone, a one-time code read from the
    local lesson service (or `password`), "登录", "同意" in the consent dialog; waits until the
    classroom shows the user's chip. Returns the service's record of the user."""
    login = open_login(app)
    fill_login_form(app, login, phone, password)
    submit_login(app, login)
    app.gone("panel", "登录", SIGN_IN_TIMEOUT)
    user = app.user(phone)
    user_chip(app, user["name"])
    return user


def quick_sign_in(app, name):
    """Signs in again with one click on the saved account named `name` on the login screen."""
    login = open_login(app)
    app.click(app.find("push button", name, root=login))
    app.gone("panel", "登录", SIGN_IN_TIMEOUT)
    user_chip(app, name)


def sign_out(app, name):
    """Signs out through the settings panel: the user chip, "退出登录", and "退出登录" again in
    the confirmation. Waits until the classroom offers "登录" again."""
    app.click(user_chip(app, name))
    settings = app.find("panel", "设置")
    app.click(app.find("push button", "退出登录", root=settings))
    confirm = app.find("dialog", "确认退出登录？")
    app.click(app.find("push button", "退出登录", root=confirm))
    app.gone("dialog", "确认退出登录？")
    # The classroom reloads: a fresh page replaces the one that was asked.
    app.gone("push button", user_chip_name(name), SIGN_IN_TIMEOUT)
    app.find("push button", "登录", SIGN_IN_TIMEOUT)


def status_pill(app):
    """The classroom's status pill (a label described as "状态"), showing or not."""
    for label in app.find_all("label", root=classroom(app), showing=False):
        try:
            if label.description == "状态":
                return label
        except Exception:  # noqa: BLE001 (a label that went away)
            continue
    return None


def status_text(app, pill=None):
    """What the status pill shows (its leading "~~" removed), or None while it is hidden."""
    pill = pill or status_pill(app)
    try:
        return pill.name if pill is not None and app.is_showing(pill) else None
    except Exception:  # noqa: BLE001 (the classroom was replaced)
        return None


def wait_status(app, text, timeout=DEFAULT_TIMEOUT):
    """Waits until the status pill shows `text` (a string or a compiled pattern)."""

    pill = status_pill(app)

    def shows():
        shown = status_text(app, pill)
        if shown is None:
            return False
        return text.fullmatch(shown) if hasattr(text, "fullmatch") else shown == text

    return wait_until(
        shows,
        f"the status {_name_text(text)} (shows {status_text(app)!r})",
        timeout,
        on_timeout=lambda: app._failure_screenshot(f"status {text}") + f"\nthe status shows {status_text(app)!r}",
    )


def alert(app, title, timeout=DEFAULT_TIMEOUT):
    """The alert titled `title`."""
    return app.find(("dialog", "alert"), title, timeout)


def answer_alert(app, title, button="确定", timeout=DEFAULT_TIMEOUT):
    """Presses `button` on the alert titled `title` and waits until it has closed."""
    dialog = alert(app, title, timeout)
    app.click(app.find("push button", button, root=dialog))
    app.gone(("dialog", "alert"), title)


def push_to_talk_button(app, timeout=DEFAULT_TIMEOUT):
    return app.find("push button", "按住说话", timeout, root=in_classroom(app))


# The words push-to-talk describes itself with, by the voice state they stand for.
VOICE_STATES = {"空闲": "idle", "正在录音": "talking", "正在处理": "processing", "正在回答": "responding"}


def voice_state(accessible):
    """The voice state ("idle", "talking", "processing", "responding") push-to-talk announces."""
    try:
        return VOICE_STATES.get(accessible.description)
    except Exception:  # noqa: BLE001
        return None


def speech(seconds, frequency=220.0, rate=16000):
    """`seconds` of a loud tone as 16 kHz mono 16-bit PCM: speech to the local lesson service."""
    samples = int(seconds * rate)
    frames = bytearray()
    for i in range(samples):
        value = int(9000 * math.sin(2 * math.pi * frequency * i / rate))
        frames += value.to_bytes(2, "little", signed=True)
    return bytes(frames)


def speak_into_microphone(app, pcm, feed="orvela_mic_feed"):
    """Plays 16 kHz mono PCM into a virtual microphone (by default the sink orvela_mic_feed that
    the desktop's default microphone hears); returns the player process."""
    name = f"mic-feed-{time.monotonic_ns()}"
    path = os.path.join(app.dir, name + ".pcm")
    with open(path, "wb") as f:
        f.write(pcm)
    return Process(
        name,
        ["pacat", "--playback", f"--device={feed}", "--rate=16000", "--channels=1", "--format=s16le", "--raw", path],
        app.services.env,
        app.dir,
    )


def synthesised_speech(app, text, name="utterance"):
    """`text` spoken by espeak-ng's Mandarin voice, as a WAV file."""
    if not shutil.which("espeak-ng"):
        raise HarnessError("missing service: espeak-ng (Debian package espeak-ng; scripts/setup)")
    path = os.path.join(app.dir, name + ".wav")
    subprocess.run(["espeak-ng", "-v", "cmn", "-s", "150", "-w", path, text], check=True, timeout=60)
    return path


def wav_seconds(path):
    with open(path, "rb") as f:
        header = f.read(44)
    rate, = struct.unpack_from("<I", header, 24)
    block, = struct.unpack_from("<H", header, 32)
    return (os.path.getsize(path) - 44) / (rate * block)


def play_into_microphone(app, wav, feed="orvela_mic_feed"):
    """Plays a WAV file into a virtual microphone (see `speak_into_microphone`); returns the
    player process."""
    return Process(f"wav-feed-{time.monotonic_ns()}", ["paplay", f"--device={feed}", wav], app.services.env, app.dir)


def record_speaker(app):
    """Records what the program plays (the null speaker's monitor) as 16 kHz mono PCM."""
    path = os.path.join(app.dir, f"speaker-{time.monotonic_ns()}.pcm")
    process = Process(
        "speaker",
        ["sh", "-c", f"exec parec --device=orvela_speaker.monitor --rate=16000 --channels=1 --format=s16le --raw > {path}"],
        app.services.env,
        app.dir,
    )
    return process, path


def loudness(path, start_seconds, end_seconds=None):
    """Root mean square of the 16 kHz mono PCM in `path` between `start_seconds` and
    `end_seconds` (the end of the file when None)."""
    with open(path, "rb") as f:
        f.seek(int(start_seconds * 16000) * 2)
        data = f.read() if end_seconds is None else f.read(int((end_seconds - start_seconds) * 16000) * 2)
    count = len(data) // 2
    if count == 0:
        return 0.0
    samples = struct.unpack(f"<{count}h", data[: count * 2])
    return math.sqrt(sum(s * s for s in samples) / count)


def _pactl(app, *args):
    result = subprocess.run(["pactl", *args], env=app.services.env, capture_output=True, text=True, timeout=10)
    if result.returncode != 0:
        raise HarnessError(f"pactl {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


@contextlib.contextmanager
def extra_microphone(app, name, description):
    """A second virtual microphone `name` (described as `description`), heard through the sink
    `name`_feed, as a headset plugged in; unplugged (its modules unloaded) at the end. Yields the
    feed's sink name."""
    feed = f"{name}_feed"
    modules = [_pactl(app, "load-module", "module-null-sink", f"sink_name={feed}", "rate=16000", "channels=1").strip()]
    try:
        modules.append(
            _pactl(
                app,
                "load-module",
                "module-remap-source",
                f"source_name={name}",
                f"master={feed}.monitor",
                f"source_properties=device.description={description}",
            ).strip()
        )
        yield feed
    finally:
        for module in reversed(modules):
            _pactl(app, "unload-module", module)


def recording_streams(app, source):
    """How many recording streams the sound server has open on the source named `source`."""
    index = None
    for line in _pactl(app, "list", "short", "sources").splitlines():
        fields = line.split("\t")
        if len(fields) > 1 and fields[1] == source:
            index = fields[0]
    if index is None:
        raise HarnessError(f"no source named {source}")
    return sum(1 for line in _pactl(app, "list", "short", "source-outputs").splitlines()
               if line.split("\t")[1:2] == [index])


def level(app):
    """The level display's latest peak (0-255)."""
    try:
        return app.find("animation", "音量", root=in_classroom(app), showing=False).queryValue().currentValue
    except Exception:  # noqa: BLE001
        return 0


def shown_alerts(app):
    return [d.name for d in app.find_all(("dialog", "alert"))]


def push_to_talk(app, seconds=1.5, answer_timeout=60.0, feed="orvela_mic_feed"):
    """One voice turn: holds "按住说话" with the mouse while speaking into the microphone that
    the sink `feed` feeds until the level display has shown speech for `seconds`, releases it,
    and waits until the answer has been played and the button is idle again. Returns the voice states seen after the
    release; an alert on the way fails at once."""
    button = push_to_talk_button(app)
    wait_until(lambda: voice_state(button) == "idle", "push-to-talk to be idle")
    x, y, width, height = app.extents(button)
    speaking = speak_into_microphone(app, speech(seconds + 8), feed)
    try:
        app.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "mousedown", "1")
        wait_until(lambda: voice_state(button) == "talking" or shown_alerts(app), "push-to-talk to be talking")
        # The recorder starts after the press; the utterance counts from its first samples.
        wait_until(lambda: level(app) > 0 or shown_alerts(app), "the level display to show speech", 10)
        time.sleep(seconds)
    finally:
        app.xdotool("mouseup", "1")
        speaking.stop()
    seen = []

    def idle_again():
        if shown_alerts(app):
            raise HarnessError(f"alert during the voice turn: {shown_alerts(app)} (voice states: {seen})")
        state = voice_state(button)
        if state and (not seen or seen[-1] != state):
            seen.append(state)
        return state == "idle" and "responding" in seen

    wait_until(idle_again, "the answer to be played and push-to-talk to be idle again", answer_timeout,
               on_timeout=lambda: f"voice states seen: {seen}")
    return seen


def board_view(app):
    """The classroom's whiteboard."""
    return app.find("filler", "白板", root=in_classroom(app))


def draw_stroke(app, dx=20, dy=7, steps=12):
    """A stroke with the mouse from left of the board's middle, `steps` moves of (dx, dy)."""
    x, y, width, height = app.extents(board_view(app))
    cx, cy = x + width // 2 - dx * steps // 2, y + height // 2 - dy * steps // 2
    app.xdotool("mousemove", str(cx), str(cy), "mousedown", "1")
    for step in range(1, steps + 1):
        app.xdotool("mousemove", str(cx + dx * step), str(cy + dy * step))
        time.sleep(0.02)
    app.xdotool("mouseup", "1")


def focused(app):
    """The control that has the keyboard focus in the program's windows, or None."""
    found = []
    state = _atspi().STATE_FOCUSED

    def visit(accessible):
        if not found and accessible is not app.accessible_app and _states(accessible).contains(state):
            found.append(accessible)

    app._walk(app.accessible_app, visit, True)
    return found[0] if found else None


def _identity(accessible):
    if accessible is None:
        return None
    try:
        return role_name(accessible), accessible.name, _extents(accessible)
    except Exception:  # noqa: BLE001 (a control that went away)
        return None


def _extents(accessible):
    box = accessible.queryComponent().getExtents(_atspi().DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def tab_until(app, target, key="Tab", limit=40):
    """Presses `key` (Tab, or "shift+Tab") until `target` has the keyboard focus, as a person
    who has no mouse does. A press usually moves the focus to another control; inside a text
    with links it moves between the links, which the tree does not tell apart."""
    for _ in range(limit):
        if "focused" in app.states(target):
            return target
        before = _identity(focused(app))
        app.press_key(key)
        try:
            wait_until(lambda: _identity(focused(app)) != before or "focused" in app.states(target),
                       f"{key} to move the focus from {before}", 2.0)
        except HarnessError:
            pass  # between the links of one text
    raise HarnessError(f"{limit} presses of {key} did not reach {describe(target)}")
