"""pytest fixtures of the whole-program tests: `services` once per test file, `app` per test."""

import pytest

from orvela_e2e import App, Services


@pytest.fixture(scope="session")
def services():
    desktop = Services().start()
    yield desktop
    desktop.stop()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, "report_" + report.when, report)


@pytest.fixture
def programs():
    """The programs `app` starts, (orvela, orvela-devserver): None for the built ones. A test file
    that starts others (installed ones) overrides this fixture."""
    return None, None


@pytest.fixture
def app(services, programs, request):
    """orvela started against a fresh local lesson service, its window active. Parametrised
    indirectly, the parameter is the tuple of its command-line arguments. A test file's
    `DEVSERVER_ARGS` are more options of the local lesson service (e.g. "--password")."""
    program = App(services, request.node.name, getattr(request, "param", ()))
    program.devserver_args = list(getattr(request.module, "DEVSERVER_ARGS", ()))
    orvela, devserver = programs
    program.program = orvela or program.program
    program.devserver_program = devserver or program.devserver_program
    program.start()
    yield program
    report = getattr(request.node, "report_call", None)
    if report is not None and report.failed:
        # What the screen and the tree looked like when the step failed.
        try:
            print("screenshot:", program.screenshot("failure"))
            print("The window holds:\n" + program.tree())
        except Exception as error:  # noqa: BLE001
            print("no failure screenshot:", error)
        print("orvela's log ends:\n" + program.log())
    program.stop()
