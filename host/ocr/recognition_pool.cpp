#include "host/ocr/recognition_pool.h"

#include "host/ocr/tesseract_recognizer.h"
#include "toolkit/background_work.h"

#include <QPainter>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include <sched.h>

namespace mirvanto::host {

namespace {

constexpr auto kNoMemoryForImageMessage = "Not enough memory to prepare the image for text recognition";
constexpr auto kNoMemoryMessage = "Not enough memory for text recognition";
constexpr auto kFailedMessage = "Text recognition failed";
constexpr auto kQuittingMessage = "Text recognition stopped: the application is quitting";

constexpr int kPassCount = 2;

int indexOf(RecognitionPass pass) { return pass == RecognitionPass::Corrected ? 0 : 1; }

// One page on its way through both passes. Each pass runs on its own
// threads; the pass that ends last hands the result over.
struct PageJob : std::enable_shared_from_this<PageJob> {
    struct Pass {
        QThreadPool* pool = nullptr;
        // Read by all of the pass's threads at once: plain vectors, so that
        // no read can detach a list shared with the other pass's copy (two
        // threads detaching the same implicitly shared list corrupt the heap).
        std::vector<QRect> regions;
        // The regions, longest first, and the next of them to start.
        std::vector<int> order;
        std::atomic<int> nextRegion{0};
        int resolution = 0;
        // One slot per region, each written by the thread that read it.
        std::vector<QList<TextObservation>> regionLines;
        std::atomic<int> regionsLeft{0};
        QList<TextObservation> lines;
    };

    PageJob(QImage stored, int enginesPerPass, QThreadPool* corrected, QThreadPool* literal, std::atomic<int>* waiting,
            RecognitionPool::Done d)
        : image(std::move(stored))
        , size(image.size())
        , engines(enginesPerPass)
        , pagesWaiting(waiting)
        , done(std::move(d))
    {
        passes[0].pool = corrected;
        passes[1].pool = literal;
    }

    Pass& passFor(RecognitionPass pass) { return passes[indexOf(pass)]; }

    const QImage& grey()
    {
        std::call_once(greyOnce, [this] {
            if (image.format() == QImage::Format_Grayscale8) {
                greyImage = image;
            } else if (image.hasAlphaChannel()) {
                // Transparent pixels are paper, not ink.
                QImage flat(image.size(), QImage::Format_RGB32);
                flat.fill(Qt::white);
                QPainter(&flat).drawImage(0, 0, image);
                greyImage = flat.convertToFormat(QImage::Format_Grayscale8);
            } else {
                greyImage = image.convertToFormat(QImage::Format_Grayscale8);
            }
            greyImage.setDotsPerMeterX(image.dotsPerMeterX());
            greyImage.setDotsPerMeterY(image.dotsPerMeterY());
            image = QImage();
        });
        return greyImage;
    }

    // Runs `work`, turning whatever it throws into the job's error.
    template<typename Work>
    void guarded(Work&& work)
    {
        try {
            work();
        } catch (const std::bad_alloc&) {
            fail(QString::fromLatin1(kNoMemoryMessage));
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
        } catch (...) {
            fail(QString::fromLatin1(kFailedMessage));
        }
    }

    // The first step of a page on a pool with several engines per pass,
    // on a thread of the corrected pass. A page is cut into regions only
    // while the pass has more engines free than there are pages waiting
    // behind this one (a one-page document, the last pages of a longer
    // one): otherwise each waiting page takes an engine of its own, read
    // whole, which spares the planning and the regions' seams.
    void startPage()
    {
        const int waiting = pagesWaiting->fetch_sub(1) - 1;
        const int idle = engines - passFor(RecognitionPass::Corrected).pool->activeThreadCount();
        if (waiting < idle) {
            planBothPasses();
            return;
        }
        passFor(RecognitionPass::Literal).pool->start([self = shared_from_this()] {
            self->startPass(RecognitionPass::Literal, Reading::Whole);
        });
        startPass(RecognitionPass::Corrected, Reading::Whole);
    }

    // One plan for both passes where the page allows it: both read the
    // same page, and their layout analyses do not differ. Runs on a thread
    // of the corrected pass. Where the half-resolution plan does not hold,
    // each pass goes on as on its own: the literal one on its own threads
    // at once, so that neither waits for the other's analysis.
    void planBothPasses()
    {
        PagePlan plan;
        bool ok = false;
        guarded([&] {
            const QImage& g = grey();
            if (g.isNull()) {
                fail(QString::fromLatin1(kNoMemoryForImageMessage));
                return;
            }
            plan = planPageReduced(g, RecognitionPass::Corrected, engines * kRegionsPerEngine);
            ok = true;
        });
        if (!ok) {
            endPass();
            endPass();
            return;
        }
        if (plan.regions.isEmpty()) {
            passFor(RecognitionPass::Literal).pool->start([self = shared_from_this()] {
                self->startPass(RecognitionPass::Literal, Reading::Planned);
            });
            startPass(RecognitionPass::Corrected, Reading::Planned);
            return;
        }
        startRegions(RecognitionPass::Literal, plan);
        startRegions(RecognitionPass::Corrected, plan);
    }

    // Whole: the page in one piece on this thread's engine. Planned: the
    // pass plans the page itself and reads it in the regions it cuts.
    enum class Reading { Whole, Planned };

    void startPass(RecognitionPass pass, Reading reading)
    {
        Pass& p = passFor(pass);
        PagePlan plan;
        guarded([&] {
            const QImage& g = grey();
            if (g.isNull()) {
                fail(QString::fromLatin1(kNoMemoryForImageMessage));
                return;
            }
            if (reading == Reading::Whole || engines <= 1) {
                p.lines = recognizeText(g, pass);
                return;
            }
            plan = planPage(g, pass, engines * kRegionsPerEngine);
            p.lines = std::move(plan.whole);
        });
        if (plan.regions.isEmpty()) {
            endPass();
            return;
        }
        startRegions(pass, plan);
    }

    // Hands the plan's regions to the pass's threads, longest first:
    // whichever of them is free takes the longest region left (the pool's
    // queue does not keep that order when it hands a task straight to a
    // waiting thread).
    void startRegions(RecognitionPass pass, const PagePlan& plan)
    {
        Pass& p = passFor(pass);
        const int count = static_cast<int>(plan.regions.size());
        p.regions.assign(plan.regions.cbegin(), plan.regions.cend());
        p.resolution = plan.resolution;
        p.regionLines.resize(count);
        p.regionsLeft = count;
        p.order.resize(count);
        std::iota(p.order.begin(), p.order.end(), 0);
        if (plan.work.size() == count)
            std::stable_sort(p.order.begin(), p.order.end(),
                             [&plan](int a, int b) { return plan.work.at(a) > plan.work.at(b); });
        for (int i = 0; i < count; ++i)
            p.pool->start([self = shared_from_this(), pass] { self->readNextRegion(pass); });
    }

    void readNextRegion(RecognitionPass pass)
    {
        Pass& p = passFor(pass);
        const int k = p.order[p.nextRegion.fetch_add(1)];
        guarded([&] { p.regionLines[k] = recognizeRegion(grey(), p.regions[k], p.resolution, pass); });
        if (p.regionsLeft.fetch_sub(1) != 1)
            return;
        // The last region of the pass: the regions come in reading order,
        // and so do the lines within each.
        for (QList<TextObservation>& lines : p.regionLines)
            p.lines.append(std::move(lines));
        p.regionLines.clear();
        endPass();
    }

    void fail(const QString& message)
    {
        std::lock_guard lock(errorMutex);
        if (error.isEmpty())
            error = message;
    }

    void endPass()
    {
        if (passesLeft.fetch_sub(1) != 1)
            return;
        // Both passes have ended; nothing else touches the job now.
        greyImage = QImage();
        PageRecognition result;
        result.size = size;
        result.error = error;
        if (error.isEmpty()) {
            result.corrected = std::move(passes[0].lines);
            result.literal = std::move(passes[1].lines);
        }
        result.correctedRegions = std::max<int>(1, static_cast<int>(passes[0].regions.size()));
        result.literalRegions = std::max<int>(1, static_cast<int>(passes[1].regions.size()));
        RecognitionPool::Done handOver = std::move(done);
        handOver(std::move(result));
    }

    QImage image;
    QImage greyImage;
    std::once_flag greyOnce;
    const QSize size;
    const int engines;
    // The pool's count of pages sent but not yet started.
    std::atomic<int>* const pagesWaiting;
    RecognitionPool::Done done;
    Pass passes[kPassCount];
    std::atomic<int> passesLeft{kPassCount};
    std::mutex errorMutex;
    QString error;
};

} // namespace

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return std::max(1, QThread::idealThreadCount());
}

int enginesPerPassFor(int cores) { return std::clamp(cores / kPassCount, 1, kMaxEnginesPerPass); }

RecognitionPool::RecognitionPool(int enginesPerPass)
    : m_enginesPerPass(std::max(1, enginesPerPass))
{
    // Threads never expire, so each keeps its engine loaded for the next
    // page.
    for (QThreadPool* pool : {&m_corrected, &m_literal}) {
        pool->setMaxThreadCount(m_enginesPerPass);
        pool->setExpiryTimeout(-1);
        // At quit the pages in hand end (each engine stops between words)
        // before anything they use is destroyed.
        toolkit::BackgroundWork::addPool(pool);
    }
}

RecognitionPool::~RecognitionPool()
{
    m_corrected.waitForDone();
    m_literal.waitForDone();
    toolkit::BackgroundWork::removePool(&m_corrected);
    toolkit::BackgroundWork::removePool(&m_literal);
}

RecognitionPool& RecognitionPool::instance()
{
    // Never destroyed: a page still being read when the process ends must
    // not hold up its exit.
    static RecognitionPool* pool = new RecognitionPool(enginesPerPassFor(usableCores()));
    return *pool;
}

void RecognitionPool::recognize(QImage image, Done done)
{
    if (toolkit::BackgroundWork::quitting()) {
        PageRecognition refused;
        refused.size = image.size();
        refused.error = QString::fromLatin1(kQuittingMessage);
        done(std::move(refused));
        return;
    }
    auto job = std::make_shared<PageJob>(std::move(image), m_enginesPerPass, &m_corrected, &m_literal, &m_pagesWaiting,
                                         std::move(done));
    if (m_enginesPerPass > 1) {
        m_pagesWaiting.fetch_add(1);
        m_corrected.start([job] { job->startPage(); });
        return;
    }
    for (const RecognitionPass pass : {RecognitionPass::Corrected, RecognitionPass::Literal}) {
        QThreadPool& pool = pass == RecognitionPass::Corrected ? m_corrected : m_literal;
        pool.start([job, pass] { job->startPass(pass, PageJob::Reading::Whole); });
    }
}

} // namespace mirvanto::host
