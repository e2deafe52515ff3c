"""Inputs for the resampler made with sox and espeak-ng, and for each the
16 kHz WAV file that an independent Python model of the 32.32 fixed-point
linear algorithm produces from the same samples."""
import os
import struct
import subprocess
import wave

OUT_RATE = 16000


def model(samples, channels, rate):
    """Output frames = frames * 16000 // rate; each sample a + (b - a) * t
    truncated toward zero; the position advances by the rounded 32.32 step and
    never passes the last input frame."""
    frames = len(samples) // channels
    out_frames = frames * OUT_RATE // rate
    step = int(rate / OUT_RATE * 4294967296.0 + 0.5)
    out = []
    position, frame = 0, 0
    for _ in range(out_frames):
        frame = min(frame, frames - 1)
        nxt = frame + 1 if frame + 1 < frames else frame
        t = position / 4294967296.0
        for c in range(channels):
            a = samples[frame * channels + c]
            b = samples[nxt * channels + c]
            out.append(int(a + (b - a) * t))
        position += step
        frame += position >> 32
        position &= 0xFFFFFFFF
    return out


def wav_bytes(samples, channels):
    data = struct.pack("<%dh" % len(samples), *samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, channels, OUT_RATE, OUT_RATE * channels * 2, channels * 2, 16)
    return header + b"data" + struct.pack("<I", len(data)) + data


def make_case(fixture_dir, name, sox_args):
    source = os.path.join(fixture_dir, name + ".wav")
    args = [source if a == "{out}" else a for a in sox_args]
    subprocess.run(["sox", "-V1"] + args, check=True, capture_output=True)
    with wave.open(source, "rb") as w:
        channels, rate = w.getnchannels(), w.getframerate()
        raw = w.readframes(w.getnframes())
    samples = list(struct.unpack("<%dh" % (len(raw) // 2), raw))
    expected = model(samples, channels, rate)
    with open(os.path.join(fixture_dir, name + ".expected.wav"), "wb") as f:
        f.write(wav_bytes(expected, channels))
    return name


def prepare(fixture_dir):
    names = [
        make_case(fixture_dir, "mono44100",
                  ["-n", "-r", "44100", "-c", "1", "-b", "16", "-e", "signed-integer", "-D", "{out}",
                   "synth", "1", "sine", "300-5000", "gain", "-1"]),
        make_case(fixture_dir, "stereo8000",
                  ["-n", "-r", "8000", "-c", "2", "-b", "16", "-e", "signed-integer", "-D", "{out}",
                   "synth", "1", "whitenoise", "sine", "700"]),
        make_case(fixture_dir, "mono16000",
                  ["-n", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-D", "{out}",
                   "synth", "0.25", "pinknoise"]),
    ]
    # Real speech: espeak-ng writes 22050 Hz mono 16-bit, rewritten by sox as a
    # plain 44-byte-header file for Python's wave module.
    speech_raw = os.path.join(fixture_dir, "speech_espeak.wav")
    subprocess.run(["espeak-ng", "-w", speech_raw, "Please open the editor and run the program."],
                   check=True, capture_output=True)
    names.append(make_case(fixture_dir, "speech", [speech_raw, "-b", "16", "-e", "signed-integer", "{out}"]))
    return {"CASES": ",".join(names)}
