"""Reference timings for the benchmark: sox resampling a 10-minute 44.1 kHz
stereo WAV file to 16 kHz, and libjpeg-turbo's tjbench compressing a 1280x720
image at quality 80 with 4:2:0 sampling (frames per second)."""
import os
import re
import subprocess
import time


def prepare(fixture_dir):
    wav = os.path.join(fixture_dir, "long.wav")
    subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                    "synth", "600", "sine", "300-3000", "pinknoise", "gain", "-3"], check=True)
    start = time.monotonic()
    subprocess.run(["sox", "-V1", wav, "-r", "16000", os.path.join(fixture_dir, "sox_16k.wav")], check=True)
    sox_ms = (time.monotonic() - start) * 1000

    w, h = 1280, 720
    ppm = os.path.join(fixture_dir, "frame.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h))
        f.write(bytes(((x * 7 + y * 3 + (x * y >> 6)) >> (c * 2)) & 255
                      for y in range(h) for x in range(w) for c in range(3)))
    out = subprocess.run(["tjbench", ppm, "80", "-subsamp", "420", "-benchtime", "3", "-warmup", "1", "-quiet"],
                         check=True, capture_output=True, text=True, cwd=fixture_dir).stdout
    row = [line for line in out.splitlines() if re.match(r"^\w+\s+\(\w+\)\s+4:2:0", line)][0]
    mpixels = float(row.split()[6])  # "Comp Perf", Mpixels/s
    return {"SOX_MS": "%.0f" % sox_ms, "TJBENCH_FPS": "%.1f" % (mpixels * 1e6 / (w * h))}
