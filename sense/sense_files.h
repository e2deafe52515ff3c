// The files of the two services: JPEG files of camera frames, whole-file reads,
// the wait for a speech input that another program may still be writing, and
// the 16 kHz resampling of a WAV file.
#pragma once

#include <string>

#include "common/thread_utils.h"

// Writes the I420 frame as a baseline JPEG file. False when the file cannot be
// created ("can't open jpeg file" on standard error) or libjpeg refuses the
// frame; a partly written file is removed.
bool WriteI420AsJpeg(const std::wstring& path, const unsigned char* frame, int quality, int width, int height);

// The whole file, opened for reading without sharing. False when it cannot be
// opened or read, or is larger than `maxBytes`.
bool ReadWholeFile(const std::wstring& path, std::string& bytes, size_t maxBytes = 256u * 1024 * 1024);

// Waits until the file can be opened for reading with read sharing allowed,
// trying again every 50 ms. False when `limitMs` passes first or `stop` is
// raised (then at once). The first failed try is logged, so a reader of the
// log (or a test) sees that the wait began.
bool WaitForInputFile(const std::wstring& path, unsigned limitMs, const CStopEvent& stop);

enum class ResampleResult {
    kWritten,  // the output file holds the resampled audio
    kInputUnreadable,  // nothing written
    kOutputNotCreated,
    kWriteIncomplete,  // "write file [%s] error.\n" on standard error
};

// Reads a WAV or Wave64 file, resamples it to `outRate` and writes a 16-bit
// PCM WAV file.
ResampleResult ResampleWavFile(const std::wstring& inPath, const std::wstring& outPath, unsigned outRate);
