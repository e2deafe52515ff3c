#include "sense/core/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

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

// Builds one interleaved YCbCr row. Chroma indices stay inside the
// (w / 2) x (h / 2) planes; empty planes give neutral chroma.
void FillRow(const uint8_t* frame, int width, int height, int row, uint8_t* out)
{
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t cw = w / 2;
    const size_t chh = h / 2;
    const uint8_t* y = frame + w * static_cast<size_t>(row);
    const uint8_t* u = frame + w * h;
    const uint8_t* v = u + cw * chh;
    const bool haveChroma = cw > 0 && chh > 0;
    size_t cr = static_cast<size_t>(row) / 2;
    if (haveChroma && cr >= chh)
        cr = chh - 1;
    for (size_t i = 0; i < w; ++i) {
        out[3 * i] = y[i];
        if (haveChroma) {
            size_t cc = i / 2 < cw ? i / 2 : cw - 1;
            out[3 * i + 1] = u[cw * cr + cc];
            out[3 * i + 2] = v[cw * cr + cc];
        } else {
            out[3 * i + 1] = 128;
            out[3 * i + 2] = 128;
        }
    }
}

// Kept free of objects with destructors: libjpeg's errors come back here by
// longjmp.
bool Compress(jpeg_compress_struct* cinfo, ErrorManager* err, const uint8_t* frame, int quality, int width, int height,
              uint8_t* row, unsigned char** buffer, unsigned long* size)
{
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(cinfo);
        return false;
    }
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, buffer, size);
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_YCbCr;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_set_colorspace(cinfo, JCS_YCbCr);
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    cinfo->comp_info[1].h_samp_factor = 1;
    cinfo->comp_info[1].v_samp_factor = 1;
    cinfo->comp_info[2].h_samp_factor = 1;
    cinfo->comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        FillRow(frame, width, height, static_cast<int>(cinfo->next_scanline), row);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(cinfo, rows, 1);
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
    jpeg.clear();
    if (!frame || I420FrameSize(width, height) == 0) {
        if (error)
            *error = "bad frame size";
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnJpegError;
    err.base.emit_message = OnJpegMessage;
    err.message[0] = '\0';
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool ok = Compress(&cinfo, &err, frame, quality, width, height, row.data(), &buffer, &size);
    if (ok && buffer)
        jpeg.assign(buffer, buffer + size);
    std::free(buffer);
    if (!ok && error)
        *error = err.message;
    return ok;
}

}  // namespace sense
