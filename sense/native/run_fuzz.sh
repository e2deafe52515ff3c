#!/usr/bin/env bash
# Fuzzes the WAV reader for FUZZ_SECONDS (default 60) from a seed set of sox
# files in every format the reader knows; a found fault leaves crash-* files in
# the work folder and fails.
#   run_fuzz.sh FUZZER WORK_DIR
set -euo pipefail
fuzzer=$1
work=$2
seconds=${FUZZ_SECONDS:-60}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
seeds=$work/fuzz-seeds
corpus=$work/fuzz-corpus
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
python3 -c "import sys; sys.path.insert(0, '$here/../tests'); import wav_formats_prep; wav_formats_prep.prepare('$seeds')"
rm -f "$seeds"/*.raw
cd "$work"
echo "fuzzing the WAV reader for $seconds s from $(ls "$seeds" | wc -l) seeds"
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "$corpus" "$seeds" 2>&1 | tail -25
