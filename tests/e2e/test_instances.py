"""Two starts close together, as a double-click on the launcher makes them: exactly one runs and
the other hands its location over and exits with 0, before either has touched the store or the
keyring. Each round starts from nothing on disk (a first run, with no master key yet) and a
sign-in kept from an earlier version, so that the running start seals the saved account with a
fresh master key at once; afterwards the keyring holds one key for the store and it opens what
the store holds."""

import base64
import ctypes
import ctypes.util
import json
import os
import subprocess
import tempfile
import urllib.request
import ssl

import pytest

from orvela_e2e import START_TIMEOUT, App, HarnessError, wait_until

ROUNDS = 8
PHONE = "13800000005"  # seeded user 1005: no lesson scheduled, so nothing else happens at start
USER_ID = 1005
PASSWORD = "orvela123"  # the local lesson service's password of every seeded account

_sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
NONCE_BYTES = 24
MAC_BYTES = 16


@pytest.fixture
def service(services, request):
    app = App(services, request.node.name).start_service()
    yield app
    app.stop()


def issued_token(service):
    """A bearer token of the user, as an earlier sign-in left it."""
    request = urllib.request.Request(
        service.service_url + "/api/auth/login/",
        data=json.dumps({"type": "password", "phone": PHONE, "password": PASSWORD}).encode("utf-8"),
        headers={"Content-Type": "application/json"},
        method="POST",
    )
    context = ssl.create_default_context(cafile=service.ca_file)
    with urllib.request.urlopen(request, context=context, timeout=10) as reply:
        return json.load(reply)["token"]


def master_keys(env, store_path):
    """The master keys the keyring holds for the store at `store_path`."""
    found = subprocess.run(
        ["secret-tool", "search", "--all", "store", store_path], env=env, capture_output=True, text=True, timeout=10
    )
    lines = (found.stdout + found.stderr).splitlines()
    return [base64.b64decode(line.split("=", 1)[1].strip()) for line in lines if line.startswith("secret = ")]


def opened(sealed, key):
    """The plaintext of a value the store sealed ("v1:" + Base64 of nonce and box), or None when
    `key` does not open it."""
    assert sealed.startswith("v1:"), sealed[:8]
    box = base64.b64decode(sealed[3:])
    nonce, cipher = box[:NONCE_BYTES], box[NONCE_BYTES:]
    plain = ctypes.create_string_buffer(max(len(cipher) - MAC_BYTES, 1))
    failed = _sodium.crypto_secretbox_open_easy(plain, cipher, ctypes.c_ulonglong(len(cipher)), nonce, key)
    return None if failed else plain.raw[: len(cipher) - MAC_BYTES]


def saved_accounts(store_path):
    """The sealed "SAVED_USERS" of the store file, once it is there."""
    try:
        with open(store_path, encoding="utf-8") as f:
            entries = json.load(f)
    except (OSError, ValueError):
        return None
    value = entries.get("SAVED_USERS")
    return value.get("protected") if isinstance(value, dict) else None


def test_two_starts_at_once_leave_one_running_and_the_store_readable(service):
    assert _sodium.sodium_init() >= 0
    token = issued_token(service)
    for round_ in range(ROUNDS):
        root = tempfile.mkdtemp(prefix=f"round{round_}.", dir=service.dir)
        env = service.env()
        for key, sub in (("XDG_RUNTIME_DIR", "run"), ("XDG_DATA_HOME", "share"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache")):
            env[key] = os.path.join(root, sub)
            os.makedirs(env[key], mode=0o700)
        store_path = os.path.join(env["XDG_DATA_HOME"], "orvela", "local_store.json")
        os.makedirs(os.path.dirname(store_path))
        with open(store_path, "w", encoding="utf-8") as f:
            json.dump({"TOKEN": token}, f)  # unsealed, as an earlier version wrote it

        starts = [service.start_program(f"orvela-{round_}-{i}", env) for i in (1, 2)]
        what = f"round {round_}: one of two starts to end"
        ended = wait_until(lambda: [p for p in starts if not p.running()], what, START_TIMEOUT)
        assert len(ended) == 1, f"round {round_}: " + "; ".join(p.describe_end() for p in ended)
        assert ended[0].popen.returncode == 0, ended[0].describe_end()
        survivor = next(p for p in starts if p.running())

        sealed = wait_until(
            lambda: saved_accounts(store_path) or (not survivor.running() and survivor.describe_end()),
            f"round {round_}: the running start to save the signed-in account",
            START_TIMEOUT,
        )
        assert survivor.running(), sealed
        keys = master_keys(env, store_path)
        assert len(keys) == 1, f"round {round_}: {len(keys)} master keys for one store"
        plain = opened(sealed, keys[0])
        assert plain is not None, f"round {round_}: the keyring's master key does not open the saved accounts"
        accounts = [json.loads(text) for text in json.loads(plain)]
        assert [account["id"] for account in accounts] == [USER_ID]
        with open(store_path, encoding="utf-8") as f:
            assert json.load(f)["TOKEN"] == token, "the kept sign-in was lost"

        survivor.stop()
        if any(p.running() for p in starts):
            raise HarnessError(f"round {round_}: a start outlived its stop")
