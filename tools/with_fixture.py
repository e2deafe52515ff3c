#!/usr/bin/env python3
"""Runs a host-side fixture step, then a test program under Wine.

    with_fixture.py PREP_SCRIPT -- COMMAND...

PREP_SCRIPT is a Python file with a function `prepare(fixture_dir)` that writes
reference data into fixture_dir (a fresh folder under /tmp, which the test root
sees at the same path) and returns a dict of extra values. Each value reaches
the test program as the environment variable VANE_FIXTURE_<KEY>; the folder as
VANE_FIXTURE_DIR. If the module also has `cleanup(state)`, it runs afterwards
with whatever `prepare` stored in the dict under the key "_state" (servers to
stop). The exit code is the test program's.
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile


def main(argv):
    if "--" not in argv:
        print("usage: with_fixture.py PREP_SCRIPT -- COMMAND...", file=sys.stderr)
        return 2
    split = argv.index("--")
    prep_path, command = argv[1], argv[split + 1:]
    spec = importlib.util.spec_from_file_location("fixture_prep", prep_path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)

    fixture_dir = tempfile.mkdtemp(prefix="vane-fixture-", dir="/tmp")
    state = None
    try:
        values = module.prepare(fixture_dir) or {}
        state = values.pop("_state", None)
        env = dict(os.environ)
        env["VANE_FIXTURE_DIR"] = fixture_dir
        for key, value in values.items():
            env["VANE_FIXTURE_" + key] = str(value)
        return subprocess.call(command, env=env)
    finally:
        if hasattr(module, "cleanup"):
            module.cleanup(state)
        shutil.rmtree(fixture_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
