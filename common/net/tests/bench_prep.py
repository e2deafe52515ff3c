"""Builds the native loopback server of the transfer benchmark
(tools/benchserver/bench_server.c) with the host's C compiler and starts it,
so the benchmark measures the clients, not a Python server. It stops by itself
after its lifetime or request count; cleanup ends it sooner."""
import os
import subprocess

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "benchserver",
                      "bench_server.c")
LIFETIME_S = 600
MAX_REQUESTS = 40000
BODY_BYTES = 1024


def prepare(fixture_dir):
    program = os.path.join(fixture_dir, "bench_server")
    subprocess.run(["cc", "-O2", "-o", program, SOURCE], check=True)
    server = subprocess.Popen([program, str(LIFETIME_S), str(MAX_REQUESTS), str(BODY_BYTES)],
                              stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        server.kill()
        raise RuntimeError("bench_server did not start")
    return {"PORT": line[1], "BODY_BYTES": BODY_BYTES, "_state": server}


def cleanup(server):
    if server is None:
        return
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
