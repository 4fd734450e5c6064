// A long document recognised several times over on one real pool, the way
// a scan of a 60-page file uses it: pages one after another (each page then
// has the pool to itself and is cut into regions, both passes reading their
// regions side by side) and many pages at once (read side by side). Every
// page must come back with its own text. Its main use is under
// ThreadSanitizer (scripts/run-tsan-tests.sh), which reports any data the
// pool's threads share unsafely; MIRVANTO_STRESS_ROUNDS sets how many times
// the document is read (1 when unset).

#include "support/page_images.h"

#include "host/ocr/recognition_pool.h"
#include "host/ocr/recognition_reply.h"
#include "host/ocr/tesseract_recognizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

using namespace mirvanto::test;
using mirvanto::host::PageRecognition;
using mirvanto::host::RecognitionPool;

namespace {

constexpr int kPageCount = 40;
// Read one after another, a page has the pool to itself and is cut: each
// page runs the same regions' threads, so sixteen pages show the sharing forty
// would, in less of the time this slow half takes under the sanitizer.
constexpr int kSequentialPages = 16;
// Enough engines per pass that several threads of one pass read regions of
// the same page at once, whatever this machine has.
constexpr int kEnginesPerPass = 3;
// Generous: a loaded 2-core machine under the sanitizer.
constexpr auto kDocumentTimeout = std::chrono::minutes(20);

int rounds()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MIRVANTO_STRESS_ROUNDS", &ok);
    return ok && n > 0 ? n : 1;
}

QString marker(int page) { return QStringLiteral("Record %1 of %2").arg(page).arg(kPageCount); }
QString account(int page) { return QStringLiteral("Account 4%1-7781").arg(page, 4, 10, QLatin1Char('0')); }

// A light page of four paragraphs with wide gaps between them, so that its
// half-resolution plan cuts it; the heading and the account number make
// every page's text its own.
QImage stressPage(int page)
{
    TextPage p;
    p.add(PageText{marker(page), {250, 350}, 0, pointsAt300Dpi(16), true});
    p.addLines({QStringLiteral("The patient was seen at the clinic for a routine visit."), account(page)}, {250, 700});
    p.addLines({QStringLiteral("Blood pressure and weight were recorded by the nurse."),
                QStringLiteral("No change to the treatment plan was needed this time.")},
               {250, 1400});
    p.addLines({QStringLiteral("The next appointment is booked for the spring."),
                QStringLiteral("Please bring the insurance card to that visit.")},
               {250, 2100});
    p.addLines({QStringLiteral("Signed by the attending physician on the same day.")}, {250, 2800});
    return p.render();
}

std::future<PageRecognition> send(RecognitionPool& pool, const QImage& image)
{
    auto promise = std::make_shared<std::promise<PageRecognition>>();
    std::future<PageRecognition> f = promise->get_future();
    pool.recognize(image, [promise](PageRecognition r) { promise->set_value(std::move(r)); });
    return f;
}

PageRecognition waitFor(std::future<PageRecognition>& f)
{
    if (f.wait_for(kDocumentTimeout) != std::future_status::ready)
        throw std::runtime_error("recognition did not end in time");
    return f.get();
}

void expectPage(const PageRecognition& r, int page)
{
    SCOPED_TRACE(QStringLiteral("page %1").arg(page).toStdString());
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const QVariantMap reply = mirvanto::host::buildRecognitionReply(mirvanto::host::mergePasses(r.corrected, r.literal),
                                                                    r.size.width(), r.size.height());
    const QString text = reply.value(QStringLiteral("fullText")).toString();
    EXPECT_TRUE(text.contains(marker(page))) << text.toStdString();
    EXPECT_TRUE(text.contains(account(page))) << text.toStdString();
}

class PoolStress : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mirvanto::host::silenceRecognizer();
        for (int page = 1; page <= kPageCount; ++page)
            s_pages.push_back(stressPage(page));
    }
    static void TearDownTestSuite() { s_pages.clear(); }

    static inline std::vector<QImage> s_pages;
};

TEST_F(PoolStress, PagesOneAfterAnotherAreCutAndKeepTheirText)
{
    RecognitionPool pool(kEnginesPerPass);
    for (int round = 0; round < rounds(); ++round) {
        int cut = 0;
        for (int i = 0; i < kSequentialPages; ++i) {
            std::future<PageRecognition> f = send(pool, s_pages[size_t(i)]);
            const PageRecognition r = waitFor(f);
            expectPage(r, i + 1);
            cut += r.correctedRegions > 1 && r.literalRegions > 1 ? 1 : 0;
        }
        // Otherwise the regions' threads, where the pool shares most, never ran.
        EXPECT_EQ(cut, kSequentialPages) << "round " << round;
    }
}

TEST_F(PoolStress, AllPagesAtOnceComeBackEachWithItsOwnText)
{
    RecognitionPool pool(kEnginesPerPass);
    for (int round = 0; round < rounds(); ++round) {
        std::vector<std::future<PageRecognition>> reads;
        for (const QImage& image : s_pages)
            reads.push_back(send(pool, image));
        int whole = 0;
        for (int i = 0; i < kPageCount; ++i) {
            const PageRecognition r = waitFor(reads[size_t(i)]);
            expectPage(r, i + 1);
            whole += r.correctedRegions == 1 && r.literalRegions == 1 ? 1 : 0;
        }
        // A page with others waiting behind it takes one engine of each
        // pass, read whole; only a page that starts while engines would
        // stay idle is cut (at most the first, before the rest arrive, and
        // the last few).
        EXPECT_GE(whole, kPageCount - 2 * kEnginesPerPass) << "round " << round;
    }
}

} // namespace
