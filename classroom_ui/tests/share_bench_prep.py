"""The fixture step of the share benchmark: the classroom's services (see
tools/fixtures/classroom_prep.py), and the broker's own round trip measured
through the same broker with mosquitto_pub and mosquitto_sub: a line
published by one client and received by the other, ROUND_TRIPS times.

Median and 99th percentile (microseconds) are exported as REF_RTT_MEDIAN_US
and REF_RTT_P99_US, beside the classroom's values."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fixtures"))
import classroom_prep  # noqa: E402
from mqtt_reference import percentiles_us, time_round_trips  # noqa: E402

ROUND_TRIPS = 100
# The benchmark's own identity of the classroom's broker; it may write only
# under its own name.
USER = "bench"
TOPIC = "rtm/bench/ch/ref/msg/" + USER


def _round_trip(port, password):
    client = ["-h", "127.0.0.1", "-p", str(port), "-u", USER, "-P", password, "-t", TOPIC]
    back = subprocess.Popen(["mosquitto_sub"] + client, stdout=subprocess.PIPE, bufsize=0, text=True)
    out = subprocess.Popen(["mosquitto_pub", "-l"] + client, stdin=subprocess.PIPE, bufsize=0, text=True)
    try:
        return percentiles_us(time_round_trips(out, back, ROUND_TRIPS))
    finally:
        for p in (out, back):
            p.kill()
            p.wait()


def prepare(fixture_dir):
    values = classroom_prep.prepare(fixture_dir)
    try:
        values["REF_RTT_MEDIAN_US"], values["REF_RTT_P99_US"] = _round_trip(values["MQTT_PORT"],
                                                                           values["BENCH_PASSWORD"])
    except Exception:
        classroom_prep.cleanup(values.get("_state"))
        raise
    values["ROUND_TRIPS"] = ROUND_TRIPS
    return values


def cleanup(state):
    classroom_prep.cleanup(state)
