#include "app/workspace/page_jpeg.h"

#include "app/workspace/jpeg_markers.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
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

// MCUs per restart interval of an imported page: 128 px of a colour page.
// The bands of a page coded on several threads are joined at restart
// markers, which add only a few kilobytes to a page.
constexpr int kRestartMcus = 8;
// Below this a row is better coded as one interval than in slivers.
constexpr int kMinRestartMcus = 4;
// A page is encoded in up to this many bands at once, each of at least
// kMinBandMcuRows MCU rows (a band's own set-up is not worth it below that).
constexpr int kMaxEncodeBands = 4;
constexpr int kMinBandMcuRows = 16;

using namespace jpeg;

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
    unsigned int restartInterval = 0;
    // Luminance sampled like the chroma (4:4:4) instead of libjpeg's 4:2:0.
    bool fullChroma = false;
    // 32-bit rows coded as grey (each pixel's luma).
    bool grayFromColour = false;
    bool jfif = true;
    // JFIF density: dots per inch, or with unit 0 only the pixels' aspect.
    int densityUnit = 1;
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
    if (spec.grayFromColour && !in.gray)
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.fullChroma && !in.gray && !spec.grayFromColour)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.write_JFIF_header = spec.jfif ? TRUE : FALSE;
    cinfo.density_unit = UINT8(spec.densityUnit);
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

unsigned int restartIntervalFor(int mcusPerRow)
{
    for (int n = kRestartMcus; n >= kMinRestartMcus; --n) {
        if (mcusPerRow % n == 0)
            return unsigned(n);
    }
    return unsigned(std::max(1, mcusPerRow)); // whole rows
}

// Where the parts of a file the page encoder wrote lie: the frame header's
// payload and, for interval k, its first entropy byte and the offset where
// its bytes end (the marker that follows it: its RST, or EOI for the last).
struct Layout {
    qsizetype sofPayload = 0;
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

// Only ever given a band the page encoder itself wrote: a single baseline
// scan with restart markers.
std::optional<Layout> parseLayout(const QByteArray& jpeg)
{
    const auto* d = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (size < 4 || d[0] != kMarker || d[1] != kSoi)
        return std::nullopt;
    Layout layout;
    qsizetype pos = 2;
    for (;;) {
        if (pos + 4 > size || d[pos] != kMarker)
            return std::nullopt;
        const unsigned char m = d[pos + 1];
        const int len = be16(d + pos + 2);
        if (len < 2 || pos + 2 + len > size)
            return std::nullopt;
        if (m == kSof0)
            layout.sofPayload = pos + 4;
        else if (isSof(m) || m == kEoi || isRestart(m))
            return std::nullopt;
        pos += 2 + len;
        if (m == kSos)
            break;
    }
    if (layout.sofPayload == 0 || !findIntervals(d, size, pos, layout))
        return std::nullopt;
    return layout;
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

QByteArray encodeFreshJpeg(const QImage& image, int quality, bool fullChroma, QString* error)
{
    return encodeFreshJpeg(image, quality, fullChroma ? FreshColours::fullChroma : FreshColours::subsampled, error);
}

QByteArray encodeFreshJpeg(const QImage& image, int quality, FreshColours colours, QString* error)
{
    if (image.isNull() || (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB32)) {
        if (error)
            *error = QStringLiteral("not a grey or opaque RGB image");
        return {};
    }
    Pixels in;
    in.bits = image.constBits();
    in.stride = image.bytesPerLine();
    in.width = image.width();
    in.height = image.height();
    in.gray = image.format() == QImage::Format_Grayscale8;
    EncodeSpec spec;
    spec.quality = std::clamp(quality, 1, 100);
    spec.fullChroma = colours == FreshColours::fullChroma;
    spec.grayFromColour = colours == FreshColours::gray;
    // Only the pixels' aspect, square: nothing of the source's header.
    spec.densityUnit = 0;
    spec.xDensity = 1;
    spec.yDensity = 1;
    return encode(in, spec, error);
}

std::optional<JpegQuality> estimateJpegQuality(const QByteArray& bytes)
{
    // libjpeg's luminance table at quality 50, which every quality scales.
    static constexpr int kStandardLuminance[64] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
        69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
        81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || d[0] != kMarker || d[1] != kSoi)
        return std::nullopt;
    long long sums[4] = {-1, -1, -1, -1};
    int firstTable = -1;
    bool fullChroma = true;
    for (qsizetype pos = 2; pos + 4 <= size;) {
        if (d[pos] != kMarker)
            return std::nullopt;
        const unsigned char m = d[pos + 1];
        if (m == kMarker) {
            ++pos; // fill byte
            continue;
        }
        const int len = be16(d + pos + 2);
        if (m == kSos || m == kEoi || len < 2 || pos + 2 + len > size)
            break;
        const unsigned char* p = d + pos + 4;
        const int n = len - 2;
        if (m == kDqt) {
            for (int i = 0; i < n;) {
                const bool wide = (p[i] >> 4) != 0;
                const int table = p[i] & 15;
                const int step = wide ? 2 : 1;
                if (table > 3 || i + 1 + 64 * step > n)
                    break;
                long long sum = 0;
                for (int k = 0; k < 64; ++k)
                    sum += wide ? be16(p + i + 1 + 2 * k) : p[i + 1 + k];
                sums[table] = sum;
                i += 1 + 64 * step;
            }
        } else if (isSof(m) && n >= 6 + 3 * p[5] && p[5] >= 1) {
            firstTable = p[8] & 3;
            for (int c = 1; c < p[5]; ++c)
                fullChroma = fullChroma && p[7 + 3 * c] == p[7];
        }
        pos += 2 + len;
    }
    if (firstTable < 0 || sums[firstTable] <= 0)
        return std::nullopt;
    long long standard = 0;
    for (int v : kStandardLuminance)
        standard += v;
    // libjpeg scales the table by s percent: s = 5000 / q below quality 50,
    // s = 200 - 2q from 50 on.
    const double scale = 100.0 * double(sums[firstTable]) / double(standard);
    const double q = scale <= 100.0 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
    return JpegQuality{std::clamp(int(std::lround(q)), 1, 100), fullChroma};
}

bool rowIsGray(const quint32* px, int width)
{
    int x = 0;
#if defined(__SSE2__)
    // Each pixel's R, G and B bytes against its G byte moved into their place.
    const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= width; x += 4) {
        const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), rgbMask);
        const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xFF));
        const __m128i ggg = _mm_or_si128(_mm_or_si128(g, _mm_slli_epi32(g, 8)), _mm_slli_epi32(g, 16));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, ggg)) != 0xFFFF)
            return false;
    }
#endif
    for (; x < width; ++x) {
        const quint32 p = px[x];
        const quint32 g = (p >> 8) & 0xFF;
        if ((p & 0x00FFFFFFu) != (g | g << 8 | g << 16))
            return false;
    }
    return true;
}

namespace {

// Decodes into `image` as Qt's JPEG reader does for these files (libjpeg's
// defaults: the accurate integer transform, smooth chroma upsampling), with
// the colour conversion writing 32-bit rows at once where Qt converts each
// row again. Everything that could need a destructor lives outside the jump.
bool decompressAsQt(const QByteArray& bytes, qint64 maxImageBytes, QImage& image, bool* gray)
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
    jpeg_mem_src(&dinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&dinfo, TRUE);
    const bool oneComponent = dinfo.num_components == 1 && dinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool threeComponents =
        dinfo.num_components == 3 && (dinfo.jpeg_color_space == JCS_YCbCr || dinfo.jpeg_color_space == JCS_RGB);
    const qint64 pixels = qint64(dinfo.image_width) * qint64(dinfo.image_height);
    // Anything else (CMYK, YCCK, sizes Qt refuses) is Qt's to decode.
    if ((!oneComponent && !threeComponents) || pixels <= 0 || pixels * 4 > maxImageBytes) {
        jpeg_destroy_decompress(&dinfo);
        return false;
    }
    dinfo.out_color_space = oneComponent ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_start_decompress(&dinfo);
    const QImage::Format format = oneComponent ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    const QSize size(int(dinfo.output_width), int(dinfo.output_height));
    // A buffer another image shares is left to it.
    if (image.size() != size || image.format() != format || !image.isDetached())
        image = QImage(size, format);
    if (image.isNull()) {
        jpeg_destroy_decompress(&dinfo);
        return false;
    }
    unsigned char* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    bool allGray = true;
    while (dinfo.output_scanline < dinfo.output_height) {
        const int y = int(dinfo.output_scanline);
        JSAMPROW row = bits + stride * y;
        jpeg_read_scanlines(&dinfo, &row, 1);
        if (allGray && !oneComponent)
            allGray = rowIsGray(reinterpret_cast<const quint32*>(row), size.width());
    }
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
    if (gray)
        *gray = allGray;
    return true;
}

} // namespace

bool decodeJpegAsQtDoes(const QByteArray& bytes, qint64 maxImageBytes, QImage& image, bool* gray)
{
    if (bytes.size() < 4 || uchar(bytes[0]) != kMarker || uchar(bytes[1]) != kSoi)
        return false;
    return decompressAsQt(bytes, maxImageBytes, image, gray);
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

} // namespace mirvanto
