#include "sense/core/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace sense {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo)
{
    ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

// A destination that writes straight into the caller's vector: a vector
// used again for the next frame brings its capacity along, so steady
// encoding allocates nothing (libjpeg's memory destination grew a new buffer
// by doubling for every frame and the result was copied out).
struct VectorDestination {
    jpeg_destination_mgr base;
    std::vector<uint8_t>* out;
};

void GrowTo(j_compress_ptr cinfo, size_t size)
{
    VectorDestination* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    bool grown = true;
    try {
        dest->out->resize(size);
    } catch (...) {
        grown = false;  // no exception may cross libjpeg's C frames
    }
    if (!grown)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
}

void InitDestination(j_compress_ptr cinfo)
{
    VectorDestination* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    const size_t start = dest->out->capacity() > 65536 ? dest->out->capacity() : 65536;
    GrowTo(cinfo, start);
    dest->base.next_output_byte = dest->out->data();
    dest->base.free_in_buffer = dest->out->size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    VectorDestination* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    const size_t used = dest->out->size();  // the whole buffer is full when this is called
    GrowTo(cinfo, used * 2);
    dest->base.next_output_byte = dest->out->data() + used;
    dest->base.free_in_buffer = dest->out->size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    VectorDestination* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->out->resize(dest->out->size() - dest->base.free_in_buffer);
}

// One plane of the frame as libjpeg's component reads it. A plane without
// rows or columns (a frame 1 pixel wide or tall has no chroma) reads as
// neutral chroma.
struct Plane {
    const uint8_t* data;
    size_t width;
    size_t height;
};

// Points `rows` at `count` rows of the plane from `first` on, each at least
// `paddedWidth` samples wide (libjpeg reads whole 8x8 blocks). Rows inside the
// plane are used where they lie; a row that is too narrow is copied into
// `scratch` with its last sample repeated, and rows below the plane repeat its
// last row, as libjpeg's own edge expansion does.
void PointRows(const Plane& plane, size_t first, int count, size_t paddedWidth, JSAMPARRAY scratch, JSAMPROW* rows)
{
    for (int k = 0; k < count; ++k) {
        if (plane.width == 0 || plane.height == 0) {
            rows[k] = scratch[k];  // filled with 128 once
            continue;
        }
        const size_t r = first + k < plane.height ? first + k : plane.height - 1;
        const uint8_t* src = plane.data + r * plane.width;
        if (plane.width >= paddedWidth) {
            rows[k] = const_cast<JSAMPROW>(src);
            continue;
        }
        std::memcpy(scratch[k], src, plane.width);
        std::memset(scratch[k] + plane.width, src[plane.width - 1], paddedWidth - plane.width);
        rows[k] = scratch[k];
    }
}

// Kept free of objects with destructors: libjpeg's errors come back here by
// longjmp. The planes go to the compressor as they are (raw data): no colour
// conversion and no downsampling pass, the frame already is 4:2:0 YCbCr.
bool Compress(jpeg_compress_struct* cinfo, ErrorManager* err, const uint8_t* frame, int quality, int width, int height,
              VectorDestination* dest)
{
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(cinfo);
        return false;
    }
    jpeg_create_compress(cinfo);
    dest->base.init_destination = InitDestination;
    dest->base.empty_output_buffer = EmptyOutputBuffer;
    dest->base.term_destination = TermDestination;
    cinfo->dest = &dest->base;
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_YCbCr;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_set_colorspace(cinfo, JCS_YCbCr);
    cinfo->raw_data_in = TRUE;
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    cinfo->comp_info[1].h_samp_factor = 1;
    cinfo->comp_info[1].v_samp_factor = 1;
    cinfo->comp_info[2].h_samp_factor = 1;
    cinfo->comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(cinfo, TRUE);

    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t cw = w / 2;
    const size_t chh = h / 2;
    const Plane planes[3] = {{frame, w, h}, {frame + w * h, cw, chh}, {frame + w * h + cw * chh, cw, chh}};
    const bool neutral = cw == 0 || chh == 0;
    JSAMPARRAY scratch[3];
    size_t padded[3];
    int rowsPerCall[3];
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        padded[c] = static_cast<size_t>(comp.width_in_blocks) * DCTSIZE;
        rowsPerCall[c] = comp.v_samp_factor * DCTSIZE;
        // Freed with the compressor (libjpeg's image pool), also after a longjmp.
        scratch[c] =
            (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                        static_cast<JDIMENSION>(padded[c]), static_cast<JDIMENSION>(rowsPerCall[c]));
        if (c > 0 && neutral)
            for (int k = 0; k < rowsPerCall[c]; ++k)
                std::memset(scratch[c][k], 128, padded[c]);
    }
    JSAMPROW yRows[2 * DCTSIZE];
    JSAMPROW uRows[DCTSIZE];
    JSAMPROW vRows[DCTSIZE];
    JSAMPARRAY data[3] = {yRows, uRows, vRows};
    const JDIMENSION linesPerCall = static_cast<JDIMENSION>(cinfo->max_v_samp_factor * DCTSIZE);
    while (cinfo->next_scanline < cinfo->image_height) {
        const size_t line = cinfo->next_scanline;
        PointRows(planes[0], line, rowsPerCall[0], padded[0], scratch[0], yRows);
        PointRows(planes[1], line / 2, rowsPerCall[1], padded[1], scratch[1], uRows);
        PointRows(planes[2], line / 2, rowsPerCall[2], padded[2], scratch[2], vRows);
        if (jpeg_write_raw_data(cinfo, data, linesPerCall) == 0)
            break;
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

}  // namespace

uint64_t I420FrameSize(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxJpegSide || height > kMaxJpegSide)
        return 0;
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    return w * h + 2 * ((w / 2) * (h / 2));
}

bool EncodeI420Jpeg(const uint8_t* frame, int quality, int width, int height, std::vector<uint8_t>& jpeg,
                    std::string* error)
{
    // Not cleared first: the destination reuses what the vector holds and only
    // zero-fills what it adds.
    if (!frame || I420FrameSize(width, height) == 0) {
        jpeg.clear();
        if (error)
            *error = "bad frame size";
        return false;
    }
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnJpegError;
    err.base.emit_message = OnJpegMessage;
    err.message[0] = '\0';
    VectorDestination dest = {};
    dest.out = &jpeg;
    const bool ok = Compress(&cinfo, &err, frame, quality, width, height, &dest);
    if (!ok)
        jpeg.clear();
    if (!ok && error)
        *error = err.message;
    return ok;
}

}  // namespace sense
