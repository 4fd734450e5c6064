#include "app/workspace/page_jpeg.h"

#include "app/workspace/jpeg_markers.h"

#include <QDebug>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirvanto {

namespace {

// MCUs per restart interval: 128 px of a colour page, so that a box re-encodes
// little beyond itself while the markers add only a few kilobytes to a page.
constexpr int kRestartMcus = 8;
// Below this a row is better coded as one interval than in slivers.
constexpr int kMinRestartMcus = 4;
// A page is encoded in up to this many bands at once, each of at least
// kMinBandMcuRows MCU rows (a band's own set-up is not worth it below that).
constexpr int kMaxEncodeBands = 4;
constexpr int kMinBandMcuRows = 16;
// Coarsest quantisation step at which intervals are re-encoded in place. A
// box rarely ends on a block edge, so its black shares blocks with the ink
// beside it; steps above this let that ink ring through the box (a grey of
// 30 to 47 inside it at quality 30 to 75). At these steps (quality 99 and
// up, as the import writes its pages) the box stays black; coarser files are
// decoded and burnt whole.
constexpr unsigned int kMaxInPlaceQuantStep = 2;

using namespace jpeg;

// DQT stores its 64 steps in zig-zag order; libjpeg takes them in natural
// (row by row) order.
constexpr int kZigZagToNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// libjpeg reports errors by calling error_exit, which must not return; it
// jumps back to the setjmp of the call that started the work. The functions
// that set the jump hold no object with a destructor, so nothing is skipped.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (corrupt data the decoder stepped over) are counted, not printed:
// a strip decoded with a warning is not trusted.
void onOutput(j_common_ptr) {}

void installErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.output_message = onOutput;
    err.message[0] = '\0';
}

// How a picture is coded when it must match an existing file.
struct Coding {
    int components = 3;
    int h[3] = {2, 1, 1};
    int v[3] = {2, 1, 1};
    int tq[3] = {0, 1, 1};
    bool quantPresent[4] = {false, false, false, false};
    unsigned int quant[4][64] = {};
};

// Pixels handed to the encoder: 32-bit rows (B, G, R, X in memory) or grey.
struct Pixels {
    const unsigned char* bits = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    bool gray = false;
    // 32-bit rows with alpha are flattened onto white row by row.
    enum class Alpha { none, premultiplied, straight } alpha = Alpha::none;
};

// One row of `in` over white into `out`, as opaque B, G, R, X.
void flattenRow(const quint32* px, quint32* out, int width, Pixels::Alpha alpha)
{
    if (alpha == Pixels::Alpha::premultiplied) {
        // A premultiplied channel c with alpha a becomes c + (255 - a);
        // c <= a, so no channel carries into the next.
        for (int x = 0; x < width; ++x) {
            const quint32 p = px[x];
            out[x] = p + (255u - (p >> 24)) * 0x010101u;
        }
        return;
    }
    // Straight alpha, as QtPdf renders: each channel c becomes
    // 255 - (255 - c) * a / 255, rounded. Four pixels at a time in 16-bit
    // lanes (no product exceeds 16 bits), so a row goes at memory speed.
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    auto over = [&](__m128i c) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, c), a), half);
        t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        return _mm_sub_epi16(full, t);
    };
    for (; x + 4 <= width; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
        const __m128i lo = over(_mm_unpacklo_epi8(p, zero));
        const __m128i hi = over(_mm_unpackhi_epi8(p, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
#endif
    for (; x < width; ++x) {
        const quint32 p = px[x];
        const quint32 a = p >> 24;
        quint32 rb = (0x00FF00FFu - (p & 0x00FF00FFu)) * a + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        quint32 g = (0xFFu - (p >> 8 & 0xFFu)) * a + 0x80u;
        g = (g + (g >> 8)) >> 8;
        out[x] = 0xFF000000u | (0x00FF00FFu - rb) | (0xFFu - g) << 8;
    }
}

struct EncodeSpec {
    int quality = 100;
    const Coding* coding = nullptr; // the tables of an existing file, or libjpeg's at `quality`
    unsigned int restartInterval = 0;
    bool jfif = true;
    int xDensity = 72;
    int yDensity = 72;
};

bool compress(const Pixels& in, const EncodeSpec& spec, quint32* rowBuffer, unsigned char** out, unsigned long* outSize,
              char* why)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    installErrors(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        std::memcpy(why, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(in.width);
    cinfo.image_height = JDIMENSION(in.height);
    cinfo.input_components = in.gray ? 1 : 4;
    cinfo.in_color_space = in.gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    if (spec.coding) {
        for (int t = 0; t < 4; ++t) {
            if (spec.coding->quantPresent[t])
                jpeg_add_quant_table(&cinfo, t, spec.coding->quant[t], 100, FALSE);
        }
        for (int c = 0; c < cinfo.num_components && c < spec.coding->components; ++c) {
            cinfo.comp_info[c].h_samp_factor = spec.coding->h[c];
            cinfo.comp_info[c].v_samp_factor = spec.coding->v[c];
            cinfo.comp_info[c].quant_tbl_no = spec.coding->tq[c];
        }
    } else {
        jpeg_set_quality(&cinfo, spec.quality, TRUE);
    }
    cinfo.write_JFIF_header = spec.jfif ? TRUE : FALSE;
    cinfo.density_unit = 1; // dots per inch
    cinfo.X_density = UINT16(spec.xDensity);
    cinfo.Y_density = UINT16(spec.yDensity);
    cinfo.restart_interval = spec.restartInterval;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned char* src = in.bits + in.stride * qsizetype(cinfo.next_scanline);
        JSAMPROW row = const_cast<JSAMPROW>(src);
        if (in.alpha != Pixels::Alpha::none) {
            flattenRow(reinterpret_cast<const quint32*>(src), rowBuffer, in.width, in.alpha);
            row = reinterpret_cast<JSAMPROW>(rowBuffer);
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

QByteArray encode(const Pixels& in, const EncodeSpec& spec, QString* error = nullptr)
{
    std::vector<quint32> rowBuffer(in.alpha != Pixels::Alpha::none ? size_t(in.width) : 0);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    char why[JMSG_LENGTH_MAX] = {};
    const bool ok = compress(in, spec, rowBuffer.data(), &out, &size, why);
    QByteArray bytes;
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    else if (error)
        *error = QString::fromLatin1(why);
    std::free(out);
    return bytes;
}

// Decodes a whole (small) JPEG into 32-bit rows of exactly width x height.
bool decompress(const unsigned char* data, size_t size, unsigned char* pixels, qsizetype stride, int width, int height,
                char* why)
{
    jpeg_decompress_struct dinfo;
    ErrorManager err;
    installErrors(err);
    dinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        std::memcpy(why, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&dinfo);
        return false;
    }
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&dinfo, TRUE);
    dinfo.out_color_space = JCS_EXT_BGRX;
    // Each chroma sample repeated over its pixels, not blended with the
    // neighbours: the re-encoding averages them back to the same sample, and
    // the strip needs nothing from the rows around it.
    dinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&dinfo);
    if (int(dinfo.output_width) != width || int(dinfo.output_height) != height) {
        std::strcpy(why, "strip size differs");
        jpeg_destroy_decompress(&dinfo);
        return false;
    }
    while (dinfo.output_scanline < dinfo.output_height) {
        JSAMPROW row = pixels + stride * qsizetype(dinfo.output_scanline);
        jpeg_read_scanlines(&dinfo, &row, 1);
    }
    jpeg_finish_decompress(&dinfo);
    const long warnings = err.pub.num_warnings;
    jpeg_destroy_decompress(&dinfo);
    if (warnings > 0) {
        std::strcpy(why, "corrupt data in a restart interval");
        return false;
    }
    return true;
}

// Where a decoder first ran out of data: the scan it was reading (1-based)
// and the rows of blocks of that scan it had completed. The data runs out at
// the end of the file (a file cut off), at a marker other than a restart
// marker before the frame's rows are all there (a frame that declares more
// rows than its data holds, ending with its end marker), or at a restart
// marker in a scan that has no restart interval (its restart segment lost:
// the decoder never picks up at a marker it does not expect). A restart
// marker met early in a scan with restart intervals is damage inside one
// interval: the decoder picks up again at it.
struct EndOfData {
    ErrorManager err;
    bool hit = false;
    int scan = 0;
    unsigned int rows = 0;
    // The decoder stepped over data or made some up: anything but reading
    // exactly the rows the frame declares, and nothing after them.
    bool inexact = false;
    // Every row is read; what is left is the way to the end marker.
    bool finishing = false;
    // The data ran out at a restart marker: one whole interval came first.
    bool atRestart = false;
};

// Warnings about a header that say nothing about the image data.
bool isHeaderWarning(int code) { return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC; }

bool markerEndsTheData(j_decompress_ptr dinfo, int marker)
{
    return marker != 0 && (!isRestart(uchar(marker)) || dinfo->restart_interval == 0);
}

void noteEnd(EndOfData& end, j_decompress_ptr dinfo)
{
    end.hit = true;
    end.inexact = true;
    end.atRestart = isRestart(uchar(dinfo->unread_marker));
    end.scan = dinfo->input_scan_number;
    end.rows = dinfo->input_iMCU_row;
}

void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    auto* end = reinterpret_cast<EndOfData*>(cinfo->err);
    ++cinfo->err->num_warnings;
    if (!cinfo->is_decompressor)
        return;
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    const int code = cinfo->err->msg_code;
    if (end->finishing) {
        // A file that lacks only its end marker is whole; data after the
        // last row (extraneous bytes before the end marker) is not.
        if (code != JWRN_JPEG_EOF)
            end->inexact = true;
        return;
    }
    if (!isHeaderWarning(code))
        end->inexact = true;
    if (end->hit)
        return;
    // A Huffman decoder warns where it meets a marker in the data; an
    // arithmetic one takes a marker as the end of the data without a word,
    // and only warns when the restart marker it expects next is not there.
    if (code == JWRN_JPEG_EOF || (code == JWRN_HIT_MARKER && markerEndsTheData(dinfo, dinfo->unread_marker))
        || (code == JWRN_MUST_RESYNC && !isRestart(uchar(dinfo->unread_marker))))
        noteEnd(*end, dinfo);
}

bool readToTheEnd(const QByteArray& bytes, EndOfData& end)
{
    jpeg_decompress_struct dinfo;
    installErrors(end.err);
    end.err.pub.emit_message = onMessage;
    dinfo.err = &end.err.pub;
    if (setjmp(end.err.jump)) {
        jpeg_destroy_decompress(&dinfo);
        // Every row is there; what follows them is not what a decoder reads.
        if (end.finishing) {
            end.inexact = true;
            return true;
        }
        return false;
    }
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&dinfo, TRUE);
    // Every coefficient is still read, but only an eighth of the pixels made.
    dinfo.scale_num = 1;
    dinfo.scale_denom = 8;
    jpeg_start_decompress(&dinfo);
    // From the decoder's own pool: nothing here may need a destructor.
    JSAMPARRAY rows = (*dinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&dinfo), JPOOL_IMAGE,
                                                 dinfo.output_width * JDIMENSION(dinfo.output_components), 1);
    while (dinfo.output_scanline < dinfo.output_height) {
        jpeg_read_scanlines(&dinfo, rows, 1);
        // A restart marker the scan does not expect stops an arithmetic
        // decoder silently (a Huffman one has warned by now): every row
        // after it is made up.
        if (!end.hit && isRestart(uchar(dinfo.unread_marker)) && dinfo.restart_interval == 0)
            noteEnd(end, &dinfo);
    }
    end.finishing = true;
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
    return true;
}

// Pixels past the frame's right and bottom edges inside its last MCUs are
// coded too, and a header set to whole MCUs shows them. An encoder fills the
// rest of a block the frame cuts through with copies of the edge (libjpeg
// repeats the last column and row), and codes the blocks wholly past the
// edge flat; a lossless crop, or a header set to fewer rows than the coded
// ones within an MCU, leaves a picture there. A padding pixel straying this
// far from the edge pixel it continues is picture, short of that the coding
// error of a repeated edge; a block wholly past the edge passes either so or
// flat to within kFlatBlockTolerance.
constexpr int kPaddingTolerance = 96;
constexpr int kFlatBlockTolerance = 12;
constexpr int kBlockSize = 8;

// Where the frame header's size fields are (the offset of its payload),
// and the size they give.
struct FrameSize {
    qsizetype payload = 0;
    int width = 0;
    int height = 0;
};

std::optional<FrameSize> frameSizeOf(const QByteArray& bytes)
{
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype pos = 2; pos + 4 <= size && d[pos] == kMarker;) {
        const unsigned char m = d[pos + 1];
        const int len = be16(d + pos + 2);
        if (m == kSos || len < 2)
            return std::nullopt;
        if (isSof(m) && len >= 7 && pos + 2 + len <= size)
            return FrameSize{pos + 4, be16(d + pos + 7), be16(d + pos + 5)};
        pos += 2 + len;
    }
    return std::nullopt;
}

// The size the data codes, in pixels: whole MCUs where one scan holds every
// component, whole blocks otherwise (a scan of one component codes only the
// blocks the frame reaches into, and more would read its data otherwise).
// Empty when the decoder refuses the header.
QSize codedSizeOf(const QByteArray& bytes)
{
    jpeg_decompress_struct dinfo;
    ErrorManager err;
    installErrors(err);
    dinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&dinfo);
        return {};
    }
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&dinfo, TRUE);
    const bool wholeMcus =
        !jpeg_has_multiple_scans(&dinfo) && dinfo.num_components > 1 && dinfo.comps_in_scan == dinfo.num_components;
    const int unitWidth = wholeMcus ? kBlockSize * dinfo.max_h_samp_factor : kBlockSize;
    const int unitHeight = wholeMcus ? kBlockSize * dinfo.max_v_samp_factor : kBlockSize;
    const QSize coded((int(dinfo.image_width) + unitWidth - 1) / unitWidth * unitWidth,
                      (int(dinfo.image_height) + unitHeight - 1) / unitHeight * unitHeight);
    jpeg_destroy_decompress(&dinfo);
    return coded;
}

// Tells a block wholly past the edge: flat, or the repeated edge. Filled a
// row (or column) of the block at a time.
struct PaddingBlock {
    int low = 255;
    int high = 0;
    bool nearEdge = true;
};

void addToBlock(PaddingBlock& block, int value, int edge)
{
    block.low = std::min(block.low, value);
    block.high = std::max(block.high, value);
    block.nearEdge = block.nearEdge && std::abs(value - edge) <= kPaddingTolerance;
}

bool blockPasses(const PaddingBlock& block) { return block.nearEdge || block.high - block.low <= kFlatBlockTolerance; }

// Decodes `padded` (the file with its header set to the coded size) in
// grey, brightness being what carries a picture, and tells whether the
// columns past `width` (or with `bottom` the rows past `height`) are only
// padding. Only those columns or rows, with the edge, are made into pixels.
// False also when the decoder refuses the file.
bool paddingPasses(const QByteArray& padded, int width, int height, bool bottom)
{
    jpeg_decompress_struct dinfo;
    ErrorManager err;
    installErrors(err);
    dinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&dinfo);
        return false;
    }
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, reinterpret_cast<const unsigned char*>(padded.constData()),
                 static_cast<unsigned long>(padded.size()));
    jpeg_read_header(&dinfo, TRUE);
    if (dinfo.jpeg_color_space != JCS_YCbCr && dinfo.jpeg_color_space != JCS_RGB
        && dinfo.jpeg_color_space != JCS_GRAYSCALE) {
        jpeg_destroy_decompress(&dinfo);
        return true; // CMYK: no grey to read; a picture there stays unchecked
    }
    dinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&dinfo);
    const int firstWholeBlockRow = (height + kBlockSize - 1) / kBlockSize * kBlockSize;
    const int firstWholeBlockColumn = (width + kBlockSize - 1) / kBlockSize * kBlockSize;
    JDIMENSION left = 0;
    JDIMENSION span = dinfo.output_width;
    if (!bottom) {
        left = JDIMENSION(width - 1);
        span = dinfo.output_width - left;
        jpeg_crop_scanline(&dinfo, &left, &span); // widened to whole MCUs
    }
    // From the decoder's own pool: nothing here may need a destructor.
    JSAMPARRAY rows = (*dinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&dinfo), JPOOL_IMAGE, span, 2);
    const size_t blockCount = bottom ? size_t(span + kBlockSize - 1) / kBlockSize : size_t(kBlockSize);
    auto* blocks = static_cast<PaddingBlock*>((*dinfo.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&dinfo), JPOOL_IMAGE, sizeof(PaddingBlock) * blockCount));
    std::fill(blocks, blocks + blockCount, PaddingBlock{});
    bool passes = true;
    if (bottom) {
        jpeg_skip_scanlines(&dinfo, JDIMENSION(height - 1));
        jpeg_read_scanlines(&dinfo, &rows[0], 1); // the frame's last row
        const JSAMPLE* edge = rows[0];
        while (passes && dinfo.output_scanline < dinfo.output_height) {
            const int y = int(dinfo.output_scanline);
            jpeg_read_scanlines(&dinfo, &rows[1], 1);
            for (JDIMENSION x = 0; x < span && passes; ++x) {
                if (y < firstWholeBlockRow)
                    passes = std::abs(int(rows[1][x]) - int(edge[x])) <= kPaddingTolerance;
                else
                    addToBlock(blocks[x / kBlockSize], rows[1][x], edge[x]);
            }
            if (y >= firstWholeBlockRow && (y + 1) % kBlockSize == 0) {
                for (size_t b = 0; b < blockCount && passes; ++b)
                    passes = blockPasses(blocks[b]);
                std::fill(blocks, blocks + blockCount, PaddingBlock{});
            }
        }
    } else {
        const JDIMENSION edge = JDIMENSION(width - 1) - left;
        const JDIMENSION wholeBlocks = JDIMENSION(firstWholeBlockColumn) - left;
        while (passes && dinfo.output_scanline < JDIMENSION(height)) {
            const int y = int(dinfo.output_scanline);
            jpeg_read_scanlines(&dinfo, &rows[0], 1);
            const int edgeValue = rows[0][edge];
            for (JDIMENSION x = edge + 1; x < span && passes; ++x) {
                if (x < wholeBlocks)
                    passes = std::abs(int(rows[0][x]) - edgeValue) <= kPaddingTolerance;
                else
                    addToBlock(blocks[((x - wholeBlocks) / kBlockSize) % kBlockSize], rows[0][x], edgeValue);
            }
            // The frame's last row ends its band of blocks early; its
            // padding below is the bottom's to judge.
            if ((y + 1) % kBlockSize == 0 || y + 1 == height) {
                for (size_t b = 0; b < blockCount && passes; ++b)
                    passes = blockPasses(blocks[b]);
                std::fill(blocks, blocks + blockCount, PaddingBlock{});
            }
        }
    }
    jpeg_destroy_decompress(&dinfo);
    return passes;
}

// Whether the coded pixels past the frame's edges are only padding, not a
// picture a header set to the coded size would show.
bool paddingRepeatsTheEdges(const QByteArray& bytes)
{
    const std::optional<FrameSize> frame = frameSizeOf(bytes);
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return false;
    const QSize coded = codedSizeOf(bytes);
    if (coded.isEmpty() || coded.width() > 0xFFFF || coded.height() > 0xFFFF)
        return false;
    if (coded == QSize(frame->width, frame->height))
        return true;
    QByteArray padded = bytes;
    padded[frame->payload + 1] = char(coded.height() >> 8);
    padded[frame->payload + 2] = char(coded.height() & 0xFF);
    padded[frame->payload + 3] = char(coded.width() >> 8);
    padded[frame->payload + 4] = char(coded.width() & 0xFF);
    return (coded.width() == frame->width || paddingPasses(padded, frame->width, frame->height, false))
        && (coded.height() == frame->height || paddingPasses(padded, frame->width, frame->height, true));
}

unsigned int restartIntervalFor(int mcusPerRow)
{
    for (int n = kRestartMcus; n >= kMinRestartMcus; --n) {
        if (mcusPerRow % n == 0)
            return unsigned(n);
    }
    return unsigned(std::max(1, mcusPerRow)); // whole rows
}

// Where the parts of a single-scan baseline file lie.
struct Layout {
    int width = 0;
    int height = 0;
    Coding coding;
    int mcuWidth = 8;
    int mcuHeight = 8;
    int mcusPerRow = 0;
    int mcuRows = 0;
    unsigned int restart = 0;
    // Intervals per MCU row (a row holds several), or MCU rows per interval.
    int intervalsPerRow = 0;
    int rowsPerInterval = 0;
    QByteArray sofComponents; // the frame header's component part
    QByteArray tables; // every DQT segment, then every DHT segment
    QByteArray sos; // the scan header segment
    qsizetype sofPayload = 0;
    // The colour transform the whole file is decoded with, and the one a
    // strip of it is (a strip carries neither JFIF nor Adobe segment).
    int transform = kTransformNone;
    int stripTransform = kTransformNone;
    // For interval k: its first entropy byte, and the offset where its bytes
    // end (the marker that follows it: its RST, or EOI for the last).
    std::vector<qsizetype> starts;
    std::vector<qsizetype> ends;
};

// Finds the restart markers of the entropy data from `pos`; fills starts and
// ends. False when the data does not end in EOI or the markers are out of turn.
bool findIntervals(const unsigned char* d, qsizetype size, qsizetype pos, Layout& layout)
{
    layout.starts.push_back(pos);
    qsizetype i = pos;
    for (;;) {
        const void* hit = std::memchr(d + i, kMarker, size_t(size - i));
        if (!hit)
            return false;
        i = static_cast<const unsigned char*>(hit) - d;
        qsizetype j = i + 1;
        while (j < size && d[j] == kMarker)
            ++j; // fill bytes before a marker
        if (j >= size)
            return false;
        const unsigned char m = d[j];
        if (m == 0x00) {
            i = j + 1; // a stuffed 0xFF data byte
            continue;
        }
        layout.ends.push_back(i);
        if (isRestart(m)) {
            const size_t n = layout.ends.size() - 1; // the interval this marker ends
            if (m != kRst0 + (n % 8))
                return false;
            i = j + 1;
            layout.starts.push_back(i);
            continue;
        }
        return m == kEoi;
    }
}

std::optional<Layout> parseLayout(const QByteArray& jpeg)
{
    const auto* d = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (size < 4 || d[0] != kMarker || d[1] != kSoi)
        return std::nullopt;
    Layout layout;
    QByteArray dqt, dht;
    bool sawFrame = false;
    bool jfif = false;
    int adobeTransform = kNoAdobeSegment;
    bool namedRgb = false;
    qsizetype pos = 2;
    for (;;) {
        if (pos + 4 > size || d[pos] != kMarker)
            return std::nullopt;
        while (pos < size && d[pos] == kMarker)
            ++pos;
        if (pos + 3 > size)
            return std::nullopt;
        const unsigned char m = d[pos++];
        const int len = be16(d + pos);
        if (len < 2 || pos + len > size)
            return std::nullopt;
        const unsigned char* p = d + pos + 2;
        const int n = len - 2;
        const QByteArray segment(jpeg.constData() + pos - 2, len + 2);
        if (m == kSof0) {
            if (sawFrame || n < 6 || p[0] != 8)
                return std::nullopt;
            layout.height = be16(p + 1);
            layout.width = be16(p + 3);
            const int comps = p[5];
            if (layout.width <= 0 || layout.height <= 0 || (comps != 1 && comps != 3) || n != 6 + 3 * comps)
                return std::nullopt;
            layout.coding.components = comps;
            int hMax = 1, vMax = 1;
            for (int c = 0; c < comps; ++c) {
                layout.coding.h[c] = p[7 + 3 * c] >> 4;
                layout.coding.v[c] = p[7 + 3 * c] & 15;
                layout.coding.tq[c] = p[8 + 3 * c];
                if (layout.coding.h[c] < 1 || layout.coding.v[c] < 1 || layout.coding.tq[c] > 3)
                    return std::nullopt;
                hMax = std::max(hMax, layout.coding.h[c]);
                vMax = std::max(vMax, layout.coding.v[c]);
            }
            // One grey component is coded block by block whatever its factors.
            if (comps == 1 && (layout.coding.h[0] != 1 || layout.coding.v[0] != 1))
                return std::nullopt;
            layout.mcuWidth = 8 * hMax;
            layout.mcuHeight = 8 * vMax;
            layout.sofPayload = pos + 2;
            layout.sofComponents = QByteArray(reinterpret_cast<const char*>(p + 5), n - 5);
            namedRgb = componentsNamedRgb(p, n);
            sawFrame = true;
        } else if (isSof(m)) {
            return std::nullopt; // progressive, extended, lossless or arithmetic
        } else if (m == kDqt) {
            for (int i = 0; i < n;) {
                const int precision = p[i] >> 4, table = p[i] & 15;
                if (precision != 0 || table > 3 || i + 65 > n)
                    return std::nullopt;
                for (int k = 0; k < 64; ++k)
                    layout.coding.quant[table][kZigZagToNatural[k]] = p[i + 1 + k];
                layout.coding.quantPresent[table] = true;
                i += 65;
            }
            dqt += segment;
        } else if (m == kDht) {
            dht += segment;
        } else if (m == kDri) {
            if (n != 2)
                return std::nullopt;
            layout.restart = unsigned(be16(p));
        } else if (m == kSos) {
            if (!sawFrame || n < 1 || p[0] != layout.coding.components)
                return std::nullopt;
            layout.sos = segment;
            pos += len;
            break;
        } else if (m == kApp0) {
            jfif = jfif || (n >= 14 && std::memcmp(p, "JFIF", 5) == 0);
        } else if (m == kApp14) {
            if (n >= 12 && std::memcmp(p, "Adobe", 5) == 0)
                adobeTransform = p[11];
        } else if (m == kEoi || isRestart(m)) {
            return std::nullopt;
        }
        pos += len;
    }
    if (layout.restart == 0)
        return std::nullopt;
    layout.transform = decodedTransform(layout.coding.components, jfif, adobeTransform, namedRgb);
    layout.stripTransform = decodedTransform(layout.coding.components, false, kNoAdobeSegment, namedRgb);
    layout.mcusPerRow = (layout.width + layout.mcuWidth - 1) / layout.mcuWidth;
    layout.mcuRows = (layout.height + layout.mcuHeight - 1) / layout.mcuHeight;
    if (layout.mcusPerRow % int(layout.restart) == 0)
        layout.intervalsPerRow = layout.mcusPerRow / int(layout.restart);
    else if (int(layout.restart) % layout.mcusPerRow == 0)
        layout.rowsPerInterval = int(layout.restart) / layout.mcusPerRow;
    else
        return std::nullopt; // intervals would wrap from one row into the next
    layout.tables = dqt + dht;
    if (!findIntervals(d, size, pos, layout))
        return std::nullopt;
    const qint64 mcus = qint64(layout.mcusPerRow) * layout.mcuRows;
    if (qint64(layout.starts.size()) != (mcus + layout.restart - 1) / layout.restart)
        return std::nullopt;
    return layout;
}

// The rectangle of page pixels that intervals first..last cover; they lie in
// one band (one MCU row, or consecutive whole-row intervals).
QRect intervalRect(const Layout& l, int first, int last)
{
    if (l.intervalsPerRow > 0) {
        const int row = first / l.intervalsPerRow;
        const int x0 = (first % l.intervalsPerRow) * int(l.restart) * l.mcuWidth;
        const int x1 = std::min(l.width, (last % l.intervalsPerRow + 1) * int(l.restart) * l.mcuWidth);
        const int y0 = row * l.mcuHeight;
        const int y1 = std::min(l.height, y0 + l.mcuHeight);
        return QRect(x0, y0, x1 - x0, y1 - y0);
    }
    const int y0 = first * l.rowsPerInterval * l.mcuHeight;
    const int y1 = std::min(l.height, (last + 1) * l.rowsPerInterval * l.mcuHeight);
    return QRect(0, y0, l.width, y1 - y0);
}

bool sameBand(const Layout& l, int a, int b)
{
    return l.intervalsPerRow == 0 || a / l.intervalsPerRow == b / l.intervalsPerRow;
}

QByteArray segmentBytes(unsigned char marker, const QByteArray& payload)
{
    QByteArray s;
    s += char(kMarker);
    s += char(marker);
    s += char((payload.size() + 2) >> 8);
    s += char((payload.size() + 2) & 0xFF);
    return s + payload;
}

// Appends the entropy bytes of intervals first..last, renumbering the restart
// markers between them to start at `firstMarker`.
void appendIntervals(QByteArray& out, const QByteArray& jpeg, const Layout& l, int first, int last, int firstMarker)
{
    const qsizetype from = out.size();
    out.append(jpeg.constData() + l.starts[size_t(first)], l.ends[size_t(last)] - l.starts[size_t(first)]);
    for (int k = first; k < last; ++k) {
        // The marker's code is the byte before the next interval's first byte.
        const qsizetype code = from + (l.starts[size_t(k + 1)] - 1 - l.starts[size_t(first)]);
        out[code] = char(kRst0 + (firstMarker + (k - first)) % 8);
    }
}

// A standalone JPEG of intervals first..last: the file's own tables, a frame
// the size of their rectangle and their entropy bytes.
QByteArray stripFile(const QByteArray& jpeg, const Layout& l, int first, int last, QSize size)
{
    QByteArray out("\xFF\xD8", 2);
    out += l.tables;
    QByteArray sof;
    sof += char(8);
    sof += char(size.height() >> 8);
    sof += char(size.height() & 0xFF);
    sof += char(size.width() >> 8);
    sof += char(size.width() & 0xFF);
    sof += l.sofComponents;
    out += segmentBytes(kSof0, sof);
    QByteArray dri;
    dri += char(l.restart >> 8);
    dri += char(l.restart & 0xFF);
    out += segmentBytes(kDri, dri);
    out += l.sos;
    appendIntervals(out, jpeg, l, first, last, 0);
    out.append("\xFF\xD9", 2);
    return out;
}

// Page pixels that `dirty` touches, as the set of restart intervals.
std::vector<char> touchedIntervals(const Layout& l, const QList<QRect>& dirty)
{
    std::vector<char> touched(l.starts.size(), 0);
    const QRect page(0, 0, l.width, l.height);
    for (const QRect& d : dirty) {
        const QRect r = d.normalized().intersected(page);
        if (r.isEmpty())
            continue;
        const int row0 = r.top() / l.mcuHeight, row1 = r.bottom() / l.mcuHeight;
        if (l.intervalsPerRow > 0) {
            const int span = int(l.restart) * l.mcuWidth;
            const int c0 = r.left() / span, c1 = r.right() / span;
            for (int row = row0; row <= row1; ++row)
                for (int c = c0; c <= c1; ++c)
                    touched[size_t(row * l.intervalsPerRow + c)] = 1;
        } else {
            for (int k = row0 / l.rowsPerInterval; k <= row1 / l.rowsPerInterval; ++k)
                touched[size_t(k)] = 1;
        }
    }
    return touched;
}

// Workers of the page encoder alone, so a page never waits behind other work.
QThreadPool& bandPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, kMaxEncodeBands));
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *pool;
}

bool fineEnoughToBurnInPlace(const Coding& coding)
{
    for (int c = 0; c < coding.components; ++c) {
        const int t = coding.tq[c];
        if (!coding.quantPresent[t])
            return false;
        for (unsigned int step : coding.quant[t])
            if (step > kMaxInPlaceQuantStep)
                return false;
    }
    return true;
}

// The in-place road is given up, not the page: the caller decodes the page
// whole, as the import and the canvas did, and burns it.
std::nullopt_t giveUp(const char* why)
{
    qDebug().noquote() << QString::fromLatin1("Export: page burnt whole: %1").arg(QString::fromLatin1(why));
    return std::nullopt;
}

} // namespace

QByteArray encodePageJpeg(const QImage& image, int quality, int maxBands)
{
    if (image.isNull())
        return {};
    QImage source = image;
    switch (source.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_Grayscale8:
        break;
    default:
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
        break;
    }
    if (source.isNull())
        return {};
    Pixels in;
    in.bits = source.constBits();
    in.stride = source.bytesPerLine();
    in.width = source.width();
    in.height = source.height();
    in.gray = source.format() == QImage::Format_Grayscale8;
    in.alpha = source.format() == QImage::Format_ARGB32_Premultiplied ? Pixels::Alpha::premultiplied
        : source.format() == QImage::Format_ARGB32                    ? Pixels::Alpha::straight
                                                                      : Pixels::Alpha::none;
    EncodeSpec spec;
    spec.quality = std::clamp(quality, 1, 100);
    // The resolution as Qt's JPEG writer records it.
    spec.xDensity = std::max(1, qRound(source.dotsPerMeterX() * 2.54 / 100.0));
    spec.yDensity = std::max(1, qRound(source.dotsPerMeterY() * 2.54 / 100.0));
    const int mcuWidth = in.gray ? 8 : 16;
    const int mcuHeight = in.gray ? 8 : 16;
    spec.restartInterval = restartIntervalFor((in.width + mcuWidth - 1) / mcuWidth);

    // Bands of whole MCU rows, each coded on its own thread. Restart
    // intervals never span two rows, so a band's intervals are exactly the
    // ones a single pass would write for those rows.
    const int mcuRows = (in.height + mcuHeight - 1) / mcuHeight;
    const int limit = maxBands > 0 ? maxBands : bandPool().maxThreadCount();
    const int bands = std::clamp(std::min(limit, mcuRows / kMinBandMcuRows), 1, kMaxEncodeBands);
    if (bands == 1)
        return encode(in, spec);

    std::vector<QFuture<QByteArray>> running;
    auto band = [&](int b) {
        const int y0 = mcuRows * b / bands * mcuHeight;
        const int y1 = std::min(in.height, mcuRows * (b + 1) / bands * mcuHeight);
        Pixels part = in;
        part.bits = in.bits + in.stride * qsizetype(y0);
        part.height = y1 - y0;
        EncodeSpec partSpec = spec;
        partSpec.jfif = b == 0;
        return encode(part, partSpec);
    };
    for (int b = 1; b < bands; ++b)
        running.push_back(QtConcurrent::run(&bandPool(), band, b));
    std::vector<QByteArray> coded(static_cast<size_t>(bands));
    coded[0] = band(0);
    for (int b = 1; b < bands; ++b)
        coded[size_t(b)] = running[size_t(b - 1)].result();

    // The first band's file, its frame made the whole height, then the other
    // bands' intervals, their restart markers numbered on from it.
    std::vector<Layout> layouts;
    for (const QByteArray& bytes : coded) {
        std::optional<Layout> l = bytes.isEmpty() ? std::nullopt : parseLayout(bytes);
        if (!l)
            return {};
        layouts.push_back(std::move(*l));
    }
    QByteArray out;
    qsizetype total = 0;
    for (const QByteArray& bytes : coded)
        total += bytes.size();
    out.reserve(total);
    out.append(coded[0].constData(), layouts[0].ends.back());
    out[layouts[0].sofPayload + 1] = char(in.height >> 8);
    out[layouts[0].sofPayload + 2] = char(in.height & 0xFF);
    int written = int(layouts[0].starts.size());
    for (int b = 1; b < bands; ++b) {
        const Layout& l = layouts[size_t(b)];
        out += char(kMarker);
        out += char(kRst0 + (written - 1) % 8);
        appendIntervals(out, coded[size_t(b)], l, 0, int(l.starts.size()) - 1, written % 8);
        written += int(l.starts.size());
    }
    out.append("\xFF\xD9", 2);
    return out;
}

bool jpegDataMatchesFrame(const QByteArray& bytes)
{
    if (bytes.size() < 4 || uchar(bytes[0]) != kMarker || uchar(bytes[1]) != kSoi)
        return false;
    EndOfData end;
    return readToTheEnd(bytes, end) && !end.inexact && paddingRepeatsTheEdges(bytes);
}

JpegCompleteness jpegCompleteness(const QByteArray& bytes)
{
    if (bytes.size() < 4 || uchar(bytes[0]) != kMarker || uchar(bytes[1]) != kSoi)
        return JpegCompleteness::notJpeg;
    EndOfData end;
    if (!readToTheEnd(bytes, end))
        return JpegCompleteness::notJpeg;
    if (!end.hit)
        return JpegCompleteness::complete;
    return end.scan <= 1 && end.rows == 0 && !end.atRestart ? JpegCompleteness::headerOnly : JpegCompleteness::cutShort;
}

std::optional<QByteArray> burnJpegIntervals(const QByteArray& jpeg, const QList<QRect>& dirty, const PagePainter& paint)
{
    const std::optional<Layout> parsed = parseLayout(jpeg);
    if (!parsed || !fineEnoughToBurnInPlace(parsed->coding))
        return std::nullopt;
    const Layout& l = *parsed;
    // A strip decoded and re-encoded in another colour transform than the
    // file's would come back in false colours, its black among them.
    if (l.transform != l.stripTransform)
        return giveUp("the file's colour transform is not the one its strips are coded in");
    const std::vector<char> touched = touchedIntervals(l, dirty);
    const int count = int(touched.size());

    QByteArray out;
    out.reserve(jpeg.size() + jpeg.size() / 8);
    qsizetype copied = 0; // original bytes up to here are in `out` or replaced
    bool tablesChecked = false;
    for (int k = 0; k < count;) {
        if (!touched[size_t(k)]) {
            ++k;
            continue;
        }
        int last = k;
        while (last + 1 < count && touched[size_t(last + 1)] && sameBand(l, k, last + 1))
            ++last;
        const QRect area = intervalRect(l, k, last);

        // Decode the run on its own, paint on it in page coordinates.
        QImage strip(area.size(), QImage::Format_RGB32);
        if (strip.isNull())
            return giveUp("out of memory for a strip");
        const QByteArray small = stripFile(jpeg, l, k, last, area.size());
        char why[JMSG_LENGTH_MAX] = {};
        if (!decompress(reinterpret_cast<const unsigned char*>(small.constData()), size_t(small.size()), strip.bits(),
                        strip.bytesPerLine(), area.width(), area.height(), why))
            return giveUp(why);
        {
            QPainter painter(&strip);
            painter.translate(-area.topLeft());
            paint(painter);
        }

        // Re-encode it with the file's own tables and the same intervals.
        const QImage pixels = l.coding.components == 1 ? strip.convertToFormat(QImage::Format_Grayscale8) : strip;
        Pixels in;
        in.bits = pixels.constBits();
        in.stride = pixels.bytesPerLine();
        in.width = pixels.width();
        in.height = pixels.height();
        in.gray = l.coding.components == 1;
        EncodeSpec spec;
        spec.coding = &l.coding;
        spec.restartInterval = l.restart;
        spec.jfif = false;
        QString error;
        const QByteArray recoded = encode(in, spec, &error);
        if (recoded.isEmpty())
            return giveUp(error.toLatin1().constData());
        const std::optional<Layout> again = parseLayout(recoded);
        if (!again || int(again->starts.size()) != last - k + 1)
            return giveUp("the re-encoded part has another layout");
        if (!tablesChecked) {
            // Spliced bytes decode only under the tables the file declares:
            // a file written with other Huffman tables (an optimising
            // encoder) or table layout is burnt in full by the caller.
            if (again->tables != l.tables || again->sos != l.sos || again->sofComponents != l.sofComponents
                || again->restart != l.restart)
                return std::nullopt;
            tablesChecked = true;
        }
        out.append(jpeg.constData() + copied, l.starts[size_t(k)] - copied);
        appendIntervals(out, recoded, *again, 0, last - k, k % 8);
        copied = l.ends[size_t(last)];
        k = last + 1;
    }
    out.append(jpeg.constData() + copied, jpeg.size() - copied);
    return out;
}

} // namespace mirvanto
