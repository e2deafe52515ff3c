"""Reference timing for the resampler benchmark: sox resampling a 10-minute
44.1 kHz stereo WAV file to 16 kHz (the best of three runs, as the test times
its own side). The JPEG side's reference, libjpeg-turbo's own tjbench, runs
inside the test under the same conditions as the writer."""
import os
import shutil
import subprocess
import time


def prepare(fixture_dir):
    wav = os.path.join(fixture_dir, "long.wav")
    subprocess.run(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                    "synth", "600", "sine", "300-3000", "pinknoise", "gain", "-3"], check=True)
    best = None
    for _ in range(3):
        start = time.monotonic()
        subprocess.run(["sox", "-V1", wav, "-r", "16000", os.path.join(fixture_dir, "sox_16k.wav")], check=True)
        elapsed = (time.monotonic() - start) * 1000
        best = elapsed if best is None else min(best, elapsed)
    # The test runs tjbench under Wine, which sees the fixture folder but not
    # the library cache.
    shutil.copy(os.environ["VANE_TJBENCH"], os.path.join(fixture_dir, "tjbench.exe"))
    return {"SOX_MS": "%.0f" % best}
