"""The Debian packages as a person gets them: packed from this build tree, unpacked into a
temporary root (dpkg -x), the installed lesson service and the installed orvela started from
there, and an orvela: link opened through the installed desktop file. The two screenshots taken
here are the ones the AppStream metadata shows (scripts/package gathers them)."""

import os
import re
import shutil
import subprocess

import pytest

from orvela_e2e import ARTIFACTS_DIR, BUILD_DIR, HarnessError, wait_until

PACKAGE_BUILD_DIR = os.environ.get("ORVELA_PACKAGE_BUILD_DIR", BUILD_DIR)
CPACK = os.environ.get("ORVELA_CPACK", "cpack")
VERSION = os.environ.get("ORVELA_VERSION", "")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def _run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=600, **kwargs)
    if result.returncode != 0:
        raise HarnessError(f"{' '.join(map(str, argv))} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


class Installed:
    def __init__(self, root, packages):
        self.root = root
        self.packages = packages  # package name -> .deb path

    def path(self, installed):
        """Where an installed path (e.g. "/usr/bin/orvela") lies in the temporary root."""
        return os.path.join(self.root, installed.lstrip("/"))

    def field(self, package, name):
        return _run(["dpkg-deb", "--field", self.packages[package], name]).strip()


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    out = tmp_path_factory.mktemp("packages")
    # The debug tree, packed quickly: no separate debug-symbol packages, light compression.
    env = dict(os.environ, ORVELA_PACKAGE_QUICK="1")
    _run([CPACK, "--config", os.path.join(PACKAGE_BUILD_DIR, "CPackConfig.cmake"), "-B", str(out)], env=env)
    packages = {}
    for name in os.listdir(out):
        if name.endswith(".deb"):
            deb = os.path.join(out, name)
            packages[_run(["dpkg-deb", "--field", deb, "Package"]).strip()] = deb
    assert sorted(packages) == ["orvela", "orvela-devserver"], sorted(packages)
    root = str(tmp_path_factory.mktemp("root"))
    for deb in packages.values():
        _run(["dpkg", "-x", deb, root])
    yield Installed(root, packages)
    shutil.rmtree(out, ignore_errors=True)


def test_the_packages_carry_the_version_their_dependencies_and_the_configuration_file(installed):
    for package in ("orvela", "orvela-devserver"):
        assert installed.field(package, "Version") == f"{VERSION}-1"
    # From the libraries actually linked, and what is run rather than linked.
    client = installed.field("orvela", "Depends")
    for dependency in ("libqt6widgets6", "libqt6network6", "libsodium23", "libpulse0", "fonts-noto-cjk", "xdg-utils"):
        assert re.search(rf"\b{dependency}\b", client), client
    devserver = installed.field("orvela-devserver", "Depends")
    for dependency in ("libqt6httpserver6", "espeak-ng", "openssl"):
        assert re.search(rf"\b{dependency}\b", devserver), devserver
    assert "liborvela" not in client + devserver
    # An administrator's edit of the configuration survives upgrades.
    conffiles = _run(["dpkg-deb", "--info", installed.packages["orvela"], "conffiles"]).split()
    assert conffiles == ["/etc/orvela/config.json"]
    # No maintainer scripts: the desktop, icon and AppStream caches follow through triggers.
    for package in installed.packages.values():
        control = _run(["dpkg-deb", "--info", package])
        assert not re.search(r"\b(postinst|postrm|preinst|prerm)\b", control), control


def test_the_layout_is_debian_s_and_the_private_libraries_are_found_through_relative_run_paths(installed):
    program = installed.path("/usr/bin/orvela")
    assert os.path.islink(program)
    assert os.path.realpath(program) == installed.path("/usr/lib/orvela/orvela")
    assert os.readlink(installed.path("/usr/lib/orvela/data/config.json")) == "/etc/orvela/config.json"
    assert os.path.isfile(installed.path("/etc/orvela/config.json"))
    assert os.path.isfile(installed.path("/usr/lib/orvela/data/app.so"))
    for path in (
        "/usr/share/applications/orvela.desktop",
        "/usr/share/icons/hicolor/scalable/apps/orvela.svg",
        "/usr/share/man/man1/orvela.1.gz",
        "/usr/share/man/man1/orvela-devserver.1.gz",
        "/usr/share/doc/orvela/copyright",
        "/usr/lib/systemd/user/orvela-devserver.service",
        "/usr/bin/orvela-devserver",
        *(f"/usr/share/icons/hicolor/{size}x{size}/apps/orvela.png" for size in ICON_SIZES),
    ):
        assert os.path.exists(installed.path(path)), path
    assert os.path.realpath(installed.path("/usr/lib/systemd/user/default.target.wants/orvela-devserver.service")) == (
        installed.path("/usr/lib/systemd/user/orvela-devserver.service")
    )
    metainfo = [name for name in os.listdir(installed.path("/usr/share/metainfo")) if name.endswith(".metainfo.xml")]
    assert len(metainfo) == 1, metainfo

    private = installed.path("/usr/lib/orvela")
    objects = [os.path.join(private, "orvela"), os.path.join(private, "data", "app.so")]
    objects += [os.path.join(private, "lib", name) for name in os.listdir(os.path.join(private, "lib"))]
    for path in objects:
        dynamic = _run(["readelf", "-d", path])
        for runpath in re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[(.*)\]", dynamic):
            assert all(entry.startswith("$ORIGIN") for entry in runpath.split(":")), f"{path}: {runpath}"
    # The loader finds every private library in the installed tree, not in the build tree, and
    # the program starts through the link in /usr/bin.
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    loaded = _run(["ldd", os.path.realpath(program)], env=env)
    ours = re.findall(r"(liborvela\S*|lib\w+_plugin\.so) => (\S+)", loaded)
    assert len(ours) == 6, loaded
    for library, where in ours:
        assert where.startswith(private + "/"), f"{library} => {where}"
    assert _run([program, "--version"], env=env).strip() == f"orvela {VERSION}"


@pytest.fixture
def programs(installed):
    """`app` starts the installed programs, as the menu and the user unit would."""
    return installed.path("/usr/bin/orvela"), installed.path("/usr/bin/orvela-devserver")


def test_the_installed_program_shows_the_classroom_and_opens_an_orvela_link_through_its_desktop_file(
    installed, app
):
    classroom = app.find("panel", "课堂")
    app.find("label", "音频使用 AI 合成", root=classroom)
    _window_shot(app, "classroom")

    # What the desktop-file-utils trigger does after dpkg unpacks a desktop file, then a link
    # opened the way a browser or the URL launcher opens it: xdg-open finds the handler of the
    # scheme and runs its Exec line (orvela %u) from PATH, which hands the location over.
    applications = installed.path("/usr/share/applications")
    _run(["update-desktop-database", applications])
    env = app.env()
    env["PATH"] = installed.path("/usr/bin") + os.pathsep + env["PATH"]
    env["XDG_DATA_DIRS"] = installed.path("/usr/share")
    opened = subprocess.run(
        ["xdg-open", "orvela:/settings"], env=env, capture_output=True, text=True, timeout=60
    )
    assert opened.returncode == 0, opened.stdout + opened.stderr
    settings = app.find("panel", "设置")
    assert app.orvela.running()
    app.find("push button", "关于Orvela", root=settings)
    _window_shot(app, "settings")


def _window_shot(app, name):
    """The window alone, as AppStream shows it: build/artifacts/<preset>/install-<name>.png."""
    screen = app.screenshot(name)
    x, y, width, height = app.extents(app.window)
    path = os.path.join(ARTIFACTS_DIR, f"install-{name}.png")
    _run(["convert", screen, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path])
    wait_until(lambda: os.path.getsize(path) > 0, f"{path} to be written")
    return path
