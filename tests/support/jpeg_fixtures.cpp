/*
 * Builds JPEG byte arrays for tests, either through Qt's JPEG writer into an in-memory buffer or
 * through libjpeg directly. Each libjpeg variant calls libjpegEncode with a colour space, a
 * quality and a lambda that edits the compress struct after the defaults are set. frameHeaderAt
 * walks the marker segments to find the start-of-frame header. withFrameRows and withFrameSize
 * then overwrite the header's height and width bytes and leave the coded data untouched.
 * jpegSegment assembles a marker segment by hand, and firstPageImage cuts the first image stream
 * out of PDF bytes.
 */
#include "jpeg_fixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace mirvanto::test {

namespace {

// `image` written by libjpeg from four samples a pixel in `space`: the
// defaults for that space, then `quality`, then what `configure` sets.
QByteArray libjpegEncode(const QImage& image, J_COLOR_SPACE space, int quality,
                         const std::function<void(jpeg_compress_struct&)>& configure)
{
    // RGB32 gives four bytes a pixel, laid out in memory as B, G, R, X on little-endian hosts,
    // which matches JCS_EXT_BGRX so such rows are copied unchanged below.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows `out` itself and reports its final length in `size`; the caller
    // frees it with std::free once the bytes are copied.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(pixels.width());
    cinfo.image_height = JDIMENSION(pixels.height());
    cinfo.input_components = 4;
    // YCCK is written from CMYK samples; libjpeg converts them.
    cinfo.in_color_space = space == JCS_YCCK ? JCS_CMYK : space;
    // jpeg_set_defaults picks its tables and component layout from in_color_space, so the colour
    // space must be set before this call. Quality and `configure` come after it so that they
    // override those defaults.
    jpeg_set_defaults(&cinfo);
    if (space == JCS_YCCK)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // This is the last point before jpeg_start_compress, after which parameter changes have no
    // effect.
    configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(pixels.width()) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto* px = reinterpret_cast<const QRgb*>(pixels.constScanLine(int(cinfo.next_scanline)));
        // For four-ink output the R, G and B samples become the first three channels and the
        // fourth channel is always 255, as the header describes.
        if (space == JCS_CMYK || space == JCS_YCCK) {
            for (int x = 0; x < pixels.width(); ++x) {
                row[size_t(4 * x)] = uchar(qRed(px[x]));
                row[size_t(4 * x + 1)] = uchar(qGreen(px[x]));
                row[size_t(4 * x + 2)] = uchar(qBlue(px[x]));
                row[size_t(4 * x + 3)] = 255;
            }
        } else {
            std::memcpy(row.data(), px, row.size());
        }
        JSAMPROW line = row.data();
        // Writes one row per call; each call advances next_scanline, which ends the loop once it
        // reaches image_height.
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before libjpeg's buffer is freed.
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// Where `jpeg`'s frame header starts, or -1. Every start-of-frame marker
// counts, arithmetic-coded ones too; C4, C8 and CC are other segments.
qsizetype frameHeaderAt(const QByteArray& jpeg)
{
    // Starts after the two-byte SOI marker and keeps going only while each position holds a 0xFF
    // marker byte and a full length field.
    for (qsizetype pos = 2; pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF;) {
        const uchar marker = uchar(jpeg[pos + 1]);
        // SOS starts the coded data, and the frame header always comes before it, so the search
        // ends here.
        if (marker == 0xDA)
            break;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return pos + 9 <= jpeg.size() ? pos : -1;
        // Skips the two marker bytes plus the segment length, which counts its own two bytes. An
        // APP0 of length 16 at position 2 moves the search to 20.
        pos += 2 + ((uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]));
    }
    return -1;
}

} // namespace

QByteArray qtJpeg(const QImage& image, int quality, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    // A failed write is reported to the test, and the bytes written so far are still returned.
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

QByteArray arithmeticJpeg(const QImage& image, int restartRows)
{
    return libjpegEncode(image, JCS_EXT_BGRX, 90, [restartRows](jpeg_compress_struct& cinfo) {
        cinfo.arith_code = TRUE;
        // restart_in_rows of 0 leaves restart markers out.
        cinfo.restart_in_rows = restartRows;
    });
}

QByteArray cmykJpeg(const QImage& image, bool adobe)
{
    return libjpegEncode(image, JCS_CMYK, 95,
                         [adobe](jpeg_compress_struct& cinfo) { cinfo.write_Adobe_marker = adobe ? TRUE : FALSE; });
}

QByteArray sampledJpeg(const QImage& image, int lumaH, int lumaV, int quality)
{
    return libjpegEncode(image, JCS_EXT_BGRX, quality, [lumaH, lumaV](jpeg_compress_struct& cinfo) {
        // Component 0 is luminance; the chroma components keep their default factors of 1, so
        // these values are the ratio to chroma.
        cinfo.comp_info[0].h_samp_factor = lumaH;
        cinfo.comp_info[0].v_samp_factor = lumaV;
    });
}

QByteArray ycckJpeg(const QImage& image)
{
    return libjpegEncode(image, JCS_YCCK, 95, [](jpeg_compress_struct&) {});
}

QByteArray jpegSegment(unsigned char marker, const QByteArray& payload)
{
    QByteArray s;
    s += char(0xFF);
    s += char(marker);
    // The big-endian length covers the payload plus its own two bytes, so a 14-byte payload gives
    // 0x00 0x10.
    s += char((payload.size() + 2) >> 8);
    s += char((payload.size() + 2) & 0xFF);
    return s + payload;
}

QByteArray withFrameRows(QByteArray jpeg, int rows)
{
    const qsizetype at = frameHeaderAt(jpeg);
    if (at < 0) {
        ADD_FAILURE() << "no frame header";
        return jpeg;
    }
    // The height sits big-endian at offsets 5 and 6 of the header, so 300 rows become 0x01 0x2C.
    jpeg[at + 5] = char(rows >> 8);
    jpeg[at + 6] = char(rows & 0xFF);
    return jpeg;
}

QByteArray withFrameSize(QByteArray jpeg, QSize size)
{
    jpeg = withFrameRows(jpeg, size.height());
    // If there is no header, withFrameRows has already reported the failure, so a second lookup
    // that misses adds none.
    if (const qsizetype at = frameHeaderAt(jpeg); at >= 0) {
        jpeg[at + 7] = char(size.width() >> 8);
        jpeg[at + 8] = char(size.width() & 0xFF);
    }
    return jpeg;
}

QByteArray firstPageImage(const QByteArray& pdf)
{
    const qsizetype dict = pdf.indexOf("/Subtype /Image");
    const qsizetype start = pdf.indexOf("stream\n", dict);
    const qsizetype end = pdf.indexOf("\nendstream", start);
    // The 7 skipped bytes are "stream\n". The result is empty when any of the three markers is
    // missing.
    return dict < 0 || start < 0 || end < 0 ? QByteArray() : pdf.mid(start + 7, end - start - 7);
}

} // namespace mirvanto::test
