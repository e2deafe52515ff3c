"""WAV and Wave64 files in every sample format that sox writes, each with the
16-bit samples sox itself decodes it to (no dither), and the tolerance of our
decode: PCM and float may differ by 1 (sox rounds, we truncate), G.711 and
ADPCM must match exactly."""
import os
import subprocess

# name, file extension, channels, sox output options, tolerance
FORMATS = [
    ("u8", "wav", 2, ["-e", "unsigned-integer", "-b", "8"], 1),
    ("s16", "wav", 2, ["-e", "signed-integer", "-b", "16"], 0),
    ("s24", "wav", 2, ["-e", "signed-integer", "-b", "24"], 1),
    ("s32", "wav", 2, ["-e", "signed-integer", "-b", "32"], 1),
    ("f32", "wav", 2, ["-e", "floating-point", "-b", "32"], 1),
    ("f64", "wav", 2, ["-e", "floating-point", "-b", "64"], 1),
    ("alaw", "wav", 2, ["-e", "a-law"], 0),
    ("ulaw", "wav", 2, ["-e", "u-law"], 0),
    ("ima_stereo", "wav", 2, ["-e", "ima-adpcm"], 0),
    ("ima_mono", "wav", 1, ["-e", "ima-adpcm"], 0),
    ("ms_stereo", "wav", 2, ["-e", "ms-adpcm"], 0),
    ("ms_mono", "wav", 1, ["-e", "ms-adpcm"], 0),
    ("ext_s24_4ch", "wav", 4, ["-e", "signed-integer", "-b", "24"], 1),
    ("ext_f32_3ch", "wav", 3, ["-e", "floating-point", "-b", "32"], 1),
    ("w64_s16", "w64", 2, ["-e", "signed-integer", "-b", "16"], 0),
    ("w64_f32", "w64", 1, ["-e", "floating-point", "-b", "32"], 1),
]


def run(args):
    subprocess.run(args, check=True, capture_output=True)


def prepare(fixture_dir):
    cases = []
    for name, ext, channels, options, tolerance in FORMATS:
        source = os.path.join(fixture_dir, "src_%d.wav" % channels)
        if not os.path.exists(source):
            # A chord of two tones plus a little noise, below full scale; an odd
            # length so the last ADPCM block is a partial one.
            run(["sox", "-V1", "-n", "-r", "22050", "-c", str(channels), "-b", "16", source,
                 "synth", "0.4037", "sine", "440", "sine", "1250", "whitenoise",
                 "remix", "-", "gain", "-2"] if channels == 1 else
                ["sox", "-V1", "-n", "-r", "22050", "-c", str(channels), "-b", "16", source,
                 "synth", "0.4037", "sine", "440", "sine", "1250", "whitenoise", "gain", "-2"])
        target = os.path.join(fixture_dir, "%s.%s" % (name, ext))
        run(["sox", "-V1", "-D", source] + options + [target])
        # sox 14.4.2 reads its own Wave64 float files with a wrong scale (about
        # 1.25); their reference is the 16-bit source they were written from.
        reference = source if name == "w64_f32" else target
        run(["sox", "-V1", "-D", reference, "-t", "raw", "-e", "signed-integer", "-b", "16",
             os.path.join(fixture_dir, "%s.raw" % name)])
        cases.append("%s.%s:%s.raw:%d:%d" % (name, ext, name, channels, tolerance))
    return {"CASES": ",".join(cases), "RATE": "22050"}
