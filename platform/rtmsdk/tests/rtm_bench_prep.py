"""Broker and reference numbers for the messaging benchmarks. The same two
measurements as the benchmark program makes through our layer are made here
with mosquitto_pub and mosquitto_sub through the same broker:

- round trip: a line published by one client, echoed by a second
  (mosquitto_sub piped into mosquitto_pub -l) and received back;
- fan-out: one message received by FANOUT mosquitto_sub clients, the time
  until the last one has it.

Median and 99th percentile (microseconds) are exported as REF_* values."""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "fixtures"))
from mqtt_broker import MqttBroker  # noqa: E402
from mqtt_reference import percentiles_us, time_round_trips  # noqa: E402

ROUND_TRIPS = 200
FANOUT = 200
FANOUT_MESSAGES = 50
USERS = {"alice": "tok-alice", "bob": "tok-bob", "ref-a": "tok-ref-a", "ref-b": "tok-ref-b"}
USERS.update({"fan-%d" % i: "tok-fan-%d" % i for i in range(FANOUT)})


def _client(port, user, *args):
    return ["-h", "127.0.0.1", "-p", str(port), "-u", user, "-P", USERS[user]] + list(args)


def _round_trip(port):
    ping, pong = "rtm/bench/ch/ref/msg/ref-a", "rtm/bench/ch/ref/msg/ref-b"
    echo_sub = subprocess.Popen(["mosquitto_sub"] + _client(port, "ref-b", "-t", ping),
                                stdout=subprocess.PIPE, bufsize=0)
    echo_pub = subprocess.Popen(["mosquitto_pub"] + _client(port, "ref-b", "-l", "-t", pong),
                                stdin=echo_sub.stdout)
    back = subprocess.Popen(["mosquitto_sub"] + _client(port, "ref-a", "-t", pong),
                            stdout=subprocess.PIPE, bufsize=0, text=True)
    out = subprocess.Popen(["mosquitto_pub"] + _client(port, "ref-a", "-l", "-t", ping),
                           stdin=subprocess.PIPE, bufsize=0, text=True)
    try:
        # The echo's subscription must stand too; the settling keeps the
        # first pings clear of the warm-up.
        return percentiles_us(time_round_trips(out, back, ROUND_TRIPS, settle_s=0.5))
    finally:
        for p in (out, back, echo_pub, echo_sub):
            p.kill()
            p.wait()


def _fan_out(port):
    topic = "rtm/bench/ch/reffan/msg/ref-a"
    subs = [subprocess.Popen(["mosquitto_sub"] + _client(port, "ref-b", "-t", topic), stdout=subprocess.PIPE,
                             bufsize=0, text=True) for _ in range(FANOUT)]
    arrivals = {}
    lock = threading.Condition()

    def read(p):
        for line in p.stdout:
            now = time.perf_counter()
            with lock:
                arrivals.setdefault(line.strip(), []).append(now)
                lock.notify_all()
    for p in subs:
        threading.Thread(target=read, args=(p,), daemon=True).start()
    out = subprocess.Popen(["mosquitto_pub"] + _client(port, "ref-a", "-l", "-t", topic),
                           stdin=subprocess.PIPE, bufsize=0, text=True)
    samples = []
    try:
        deadline = time.monotonic() + 60
        while True:  # until every subscriber stands
            out.stdin.write("warm-up\n")
            with lock:
                lock.wait_for(lambda: len(arrivals.get("warm-up", [])) >= FANOUT, 0.5)
                if len(arrivals.get("warm-up", [])) >= FANOUT:
                    break
            if time.monotonic() > deadline:
                raise RuntimeError("reference subscribers never all came up")
        time.sleep(0.5)
        for k in range(FANOUT_MESSAGES):
            key = "m %d" % k
            start = time.perf_counter()
            out.stdin.write(key + "\n")
            with lock:
                if not lock.wait_for(lambda: len(arrivals.get(key, [])) >= FANOUT, 30):
                    raise RuntimeError("reference fan-out lost a message")
                samples.append(max(arrivals[key]) - start)
    finally:
        out.kill()
        out.wait()
        for p in subs:
            p.kill()
            p.wait()
    return percentiles_us(samples)


def prepare(fixture_dir):
    broker = MqttBroker(fixture_dir, USERS, lifetime_s=580)
    broker.start()
    values = broker.values()
    values["_state"] = broker
    try:
        values["REF_RTT_MEDIAN_US"], values["REF_RTT_P99_US"] = _round_trip(broker.port)
        values["REF_FANOUT_MEDIAN_US"], values["REF_FANOUT_P99_US"] = _fan_out(broker.port)
    except Exception:
        broker.stop()
        raise
    values["ROUND_TRIPS"] = ROUND_TRIPS
    values["FANOUT"] = FANOUT
    values["FANOUT_MESSAGES"] = FANOUT_MESSAGES
    return values


def cleanup(broker):
    if broker:
        broker.stop()
