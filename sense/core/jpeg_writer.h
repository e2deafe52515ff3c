// Baseline JPEG (YCbCr, 4:2:0) of an I420 camera frame, through libjpeg's
// compression interface with an error manager that returns control instead of
// ending the process. The planes go in as raw data (no colour conversion, no
// downsampling pass). No platform API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sense {

// Largest side libjpeg accepts.
constexpr int kMaxJpegSide = 65500;

// Bytes of an I420 frame as the host lays it out: a Y plane of w x h bytes and
// U and V planes of (w / 2) x (h / 2) bytes each; 0 for a size outside 1..65500.
uint64_t I420FrameSize(int width, int height);

// Encodes the frame (I420FrameSize(width, height) bytes) with the quality
// (clamped by libjpeg to 1..100) into `jpeg` (whose capacity is used again:
// a caller encoding many frames keeps one vector). A frame 1 pixel wide or tall
// has empty chroma planes; it gets neutral chroma (128). False with a reason
// in `error` on any libjpeg error.
bool EncodeI420Jpeg(const uint8_t* frame, int quality, int width, int height, std::vector<uint8_t>& jpeg,
                    std::string* error = nullptr);

}  // namespace sense
