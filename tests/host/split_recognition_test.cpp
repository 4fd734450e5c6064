// Each pass cut into regions on separate engines against the same page read
// whole, on real Tesseract: the same words in the same order (at most 1 %
// may differ), every word inside its line and over the ink it was drawn
// with. The pool sizes are fixed here, not taken from the machine, so the
// cut path runs on any machine.

#include "dense_page.h"
#include "reply_checks.h"
#include "support/page_images.h"

#include "host/ocr/recognition_pool.h"
#include "host/ocr/recognition_reply.h"
#include "host/ocr/tesseract_recognizer.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>

using namespace mirvanto::test;
using mirvanto::host::PageRecognition;
using mirvanto::host::RecognitionPool;

namespace {

// Generous: a loaded 2-core machine reads the dense page several times over.
constexpr auto kPageTimeout = std::chrono::minutes(10);
constexpr double kMaxDifferingShare = 0.01;
constexpr int kQtDefaultDotsPerMeter = 3780; // 96 dpi

struct Page {
    QString name;
    TextPage layout;
    QImage image;
    PageRecognition whole;
    PageRecognition split;
    QVariantMap wholeReply;
    QVariantMap splitReply;
};

TextPage densePage()
{
    TextPage page;
    page.addLines(denseLines(), kDenseOrigin, kDensePixelSize, kDenseLineStep / kDensePixelSize);
    return page;
}

TextPage formPage()
{
    TextPage page;
    page.add(PageText{QStringLiteral("Patient Intake Form"), {300, 300}, 0, pointsAt300Dpi(18), true});
    page.addLines({QStringLiteral("Please complete every field below and sign at the bottom of the page."),
                   QStringLiteral("Incomplete forms will be returned to the sender without review.")},
                  {300, 480});
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("Patient Name:"), QStringLiteral("Maria Gonzalez")},
        {QStringLiteral("Date of Birth:"), QStringLiteral("04/12/1987")},
        {QStringLiteral("Account Number:"), QStringLiteral("88213-4471")},
        {QStringLiteral("Phone:"), QStringLiteral("(555) 014-2290")},
        {QStringLiteral("Insurance:"), QStringLiteral("Blue Harbor Health Plan")},
    };
    double y = 900;
    for (const auto& [label, value] : rows) {
        page.add(PageText{label, {300, y}, 0, pointsAt300Dpi(12), true});
        page.add(PageText{value, {1000, y}});
        y += 110;
    }
    page.addLines({QStringLiteral("I confirm that the information above is correct and complete."),
                   QStringLiteral("Signature of the patient or guardian and the date of signing.")},
                  {300, 1900});
    // A margin label set vertically, read from bottom to top.
    page.add(PageText{QStringLiteral("CONFIDENTIAL RECORD"), {2300, 2900}, -90, pointsAt300Dpi(16)});
    return page;
}

TextPage twoColumnPage()
{
    const QStringList left = {
        QStringLiteral("The committee met on the third"),
        QStringLiteral("of May to review the budget"),
        QStringLiteral("for the coming year and the"),
        QStringLiteral("plans for the new library."),
    };
    const QStringList leftMore = {
        QStringLiteral("Members asked for a report"),
        QStringLiteral("on the cost of the repairs"),
        QStringLiteral("to the roof of the town hall"),
        QStringLiteral("before the next meeting."),
    };
    const QStringList right = {
        QStringLiteral("A resident, Thomas Green, spoke"),
        QStringLiteral("about parking on Elm Street"),
        QStringLiteral("and asked the council to add"),
        QStringLiteral("more spaces near the school."),
    };
    const QStringList rightMore = {
        QStringLiteral("The next meeting is planned"),
        QStringLiteral("for the first of June in the"),
        QStringLiteral("main hall at seven o'clock."),
        QStringLiteral("All residents are welcome."),
    };
    TextPage page;
    page.add(PageText{QStringLiteral("Minutes of the Town Council Meeting"), {200, 300}, 0, pointsAt300Dpi(18), true});
    page.addLines(left, {200, 550});
    page.addLines(leftMore, {200, 1050});
    page.addLines(right, {1350, 550});
    page.addLines(rightMore, {1350, 1050});
    return page;
}

struct TableRow {
    QStringList cells;
};

const QList<double> kTableColumns = {200, 800, 1400, 1950};
const QList<TableRow> kTableRows = {
    {{QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Amount"), QStringLiteral("Status")}},
    {{QStringLiteral("Smith"), QStringLiteral("01/04/2024"), QStringLiteral("$120.00"), QStringLiteral("Paid")}},
    {{QStringLiteral("Okafor"), QStringLiteral("02/11/2024"), QStringLiteral("$75.50"), QStringLiteral("Due")}},
    {{QStringLiteral("Lindqvist"), QStringLiteral("03/02/2024"), QStringLiteral("$310.25"), QStringLiteral("Paid")}},
    {{QStringLiteral("Moreau"), QStringLiteral("03/29/2024"), QStringLiteral("$42.10"), QStringLiteral("Late")}},
};
constexpr double kTableTop = 800;
constexpr double kTableRowStep = 120;

TextPage tablePage()
{
    TextPage page;
    page.add(PageText{QStringLiteral("Statement of Account"), {200, 400}, 0, pointsAt300Dpi(18), true});
    page.addLines({QStringLiteral("The payments received this quarter are listed in the table below.")}, {200, 600});
    for (int r = 0; r < kTableRows.size(); ++r)
        for (int c = 0; c < kTableColumns.size(); ++c)
            page.add(PageText{kTableRows[r].cells[c],
                              {kTableColumns[c] + 30, kTableTop + r * kTableRowStep},
                              0,
                              pointsAt300Dpi(12),
                              r == 0});
    page.addLines({QStringLiteral("Questions about this statement may be sent to the billing office."),
                   QStringLiteral("Payments made after the end of the quarter appear on the next one.")},
                  {200, kTableTop + kTableRows.size() * kTableRowStep + 250});
    return page;
}

// The table's rules, drawn over the rendered page: well clear of the text,
// so that a word's ink never touches them.
QImage withTableRules(QImage image)
{
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 3));
    const double top = kTableTop - 75;
    const double bottom = kTableTop + (kTableRows.size() - 1) * kTableRowStep + 45;
    for (int r = 0; r <= kTableRows.size(); ++r) {
        const double y = top + r * kTableRowStep;
        p.drawLine(QPointF(kTableColumns.first(), y), QPointF(2400, y));
    }
    for (double x : kTableColumns)
        p.drawLine(QPointF(x, top), QPointF(x, bottom));
    p.drawLine(QPointF(2400, top), QPointF(2400, bottom));
    return image;
}

TextPage tiltedPage()
{
    TextPage letter;
    // Wide spacing within a paragraph: tilted lines that nearly touch are
    // split up by Tesseract's layout analysis, which is not what this page
    // tests.
    letter.addLines({QStringLiteral("Invoice number 48213 was issued on March 3."),
                     QStringLiteral("Please remit payment within thirty days."),
                     QStringLiteral("Questions may be sent to the billing office.")},
                    {300, 600}, pointsAt300Dpi(12), 2.5);
    letter.addLines({QStringLiteral("Our office is open from nine to five on weekdays."),
                     QStringLiteral("Late payments are charged a fee of two percent."),
                     QStringLiteral("Thank you for your prompt attention to this matter.")},
                    {300, 1500}, pointsAt300Dpi(12), 2.5);
    return letter.tilted(3.0, QPointF(1275, 1100));
}

// Notes down the page and a label set vertically beside the lower ones: on
// its own, the label would be the best region to cut off, and Tesseract,
// seeing it with no horizontal text, would turn it upside down.
TextPage marginLabelPage()
{
    TextPage page;
    const QStringList notes = {
        QStringLiteral("Visit on March 4 for a routine check"),
        QStringLiteral("Blood pressure was normal at the visit"),
        QStringLiteral("Follow up planned for the end of June"),
        QStringLiteral("Referred to Dr. Patel for an eye exam"),
        QStringLiteral("Allergy to penicillin noted in chart"),
        QStringLiteral("Next visit booked for the fourth of July"),
    };
    for (int i = 0; i < notes.size(); ++i)
        page.add(PageText{notes[i], {300, 400.0 + i * 400}});
    page.add(PageText{QStringLiteral("CONFIDENTIAL RECORD"), {2300, 2500}, -90, pointsAt300Dpi(16)});
    return page;
}

// Two paragraphs of body text with lines of fine print between them and
// below them, as forms and statements carry: too small for the layout
// analysis at half the page's resolution, which would cut through them or
// leave them unread.
TextPage finePrintPage()
{
    TextPage page;
    page.addLines({QStringLiteral("Your claim was received on the twelfth of April and is being reviewed."),
                   QStringLiteral("A decision will be sent to you in writing within thirty days."),
                   QStringLiteral("Please keep this letter with your records for the coming year.")},
                  {250, 500});
    page.addLines(
        {QStringLiteral("Member ID 4471-20-9913 Group 55120 Plan code HMO-2 Claim reference CL-88213-0042"),
         QStringLiteral("This notice is not a bill. Keep it for your records. Call 1-800-555-0142 with questions.")},
        {250, 900}, pointsAt300Dpi(6), 1.3);
    page.addLines({QStringLiteral("If you disagree with the decision you may ask for a review of your claim."),
                   QStringLiteral("Send the request to the appeals office at the address shown above.")},
                  {250, 1200});
    page.addLines({QStringLiteral("Patient Jane Doe DOB 07/21/1975 Account 300-118-2271 Provider NPI 1234567893"),
                   QStringLiteral("Printed 04/12/2024 page 1 of 1 form CLM-7 rev 2023")},
                  {250, 3100}, pointsAt300Dpi(6), 1.3);
    return page;
}

// Two paragraphs and a lone mark far below them, which neither layout
// analysis reports: ink that no region of the half-resolution plan holds.
TextPage letterWithLoneMark()
{
    TextPage page;
    page.addLines({QStringLiteral("Thank you for your letter of the fifth of March about your account."),
                   QStringLiteral("We have looked into the payment you made and found the error.")},
                  {250, 500});
    page.addLines({QStringLiteral("The amount will be returned to your account within ten days."),
                   QStringLiteral("We are sorry for the trouble this has caused you.")},
                  {250, 1500});
    page.add(PageText{QStringLiteral("x"), {1250, 2600}, 0, pointsAt300Dpi(8)});
    return page;
}

PageRecognition waitFor(std::future<PageRecognition>& f)
{
    if (f.wait_for(kPageTimeout) != std::future_status::ready)
        throw std::runtime_error("recognition did not end in time");
    return f.get();
}

QVariantMap replyOf(const PageRecognition& r)
{
    return mirvanto::host::buildRecognitionReply(mirvanto::host::mergePasses(r.corrected, r.literal), r.size.width(),
                                                 r.size.height());
}

class SplitRecognition : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mirvanto::host::silenceRecognizer();
        s_pages = {
            Page{QStringLiteral("dense"), densePage()},
            Page{QStringLiteral("form"), formPage()},
            Page{QStringLiteral("two columns"), twoColumnPage()},
            Page{QStringLiteral("table"), tablePage()},
            Page{QStringLiteral("tilted"), tiltedPage()},
            Page{QStringLiteral("two columns, no resolution recorded"), twoColumnPage()},
            Page{QStringLiteral("margin label"), marginLabelPage()},
            Page{QStringLiteral("fine print"), finePrintPage()},
            // Planned by each pass from the page itself.
            Page{QStringLiteral("lone mark"), letterWithLoneMark()},
        };
        for (Page& p : s_pages)
            p.image = p.layout.render();
        s_pages[3].image = withTableRules(s_pages[3].image);
        // What Qt reports for a file without one; Tesseract then settles the
        // resolution itself, and every region must be read at the one it
        // settled for the whole page.
        s_pages[5].image.setDotsPerMeterX(kQtDefaultDotsPerMeter);
        s_pages[5].image.setDotsPerMeterY(kQtDefaultDotsPerMeter);

        // The most regions the pool ever uses, whatever this machine has.
        RecognitionPool whole(1);
        RecognitionPool split(mirvanto::host::kMaxEnginesPerPass);
        auto send = [](RecognitionPool& pool, const QImage& image) {
            auto promise = std::make_shared<std::promise<PageRecognition>>();
            std::future<PageRecognition> read = promise->get_future();
            pool.recognize(image, [promise](PageRecognition r) { promise->set_value(std::move(r)); });
            return read;
        };
        std::vector<std::future<PageRecognition>> wholeReads;
        for (const Page& p : s_pages)
            wholeReads.push_back(send(whole, p.image));
        // One page at a time, as a one-page document: a page that has
        // others waiting behind it is read whole.
        for (Page& p : s_pages) {
            std::future<PageRecognition> read = send(split, p.image);
            p.split = waitFor(read);
        }
        for (int i = 0; i < s_pages.size(); ++i) {
            Page& p = s_pages[i];
            p.whole = waitFor(wholeReads[i]);
            p.wholeReply = replyOf(p.whole);
            p.splitReply = replyOf(p.split);
        }
    }

    static void TearDownTestSuite() { s_pages.clear(); }

    static inline QList<Page> s_pages;
};

TEST_F(SplitRecognition, EveryPageIsCutIntoRegionsByBothPasses)
{
    for (const Page& p : s_pages) {
        SCOPED_TRACE(p.name.toStdString());
        ASSERT_TRUE(p.whole.error.isEmpty()) << p.whole.error.toStdString();
        ASSERT_TRUE(p.split.error.isEmpty()) << p.split.error.toStdString();
        EXPECT_EQ(p.whole.correctedRegions, 1);
        EXPECT_EQ(p.whole.literalRegions, 1);
        EXPECT_GE(p.split.correctedRegions, 2);
        EXPECT_GE(p.split.literalRegions, 2);
        EXPECT_LE(p.split.correctedRegions, mirvanto::host::kMaxEnginesPerPass * mirvanto::host::kRegionsPerEngine);
    }
}

TEST_F(SplitRecognition, WordsAreThoseOfThePageReadWhole)
{
    for (const Page& p : s_pages) {
        SCOPED_TRACE(p.name.toStdString());
        const QStringList whole = wordTexts(p.wholeReply);
        const QStringList split = wordTexts(p.splitReply);
        ASSERT_FALSE(whole.isEmpty());
        const int differing = differingWords(whole, split);
        EXPECT_LE(differing, std::floor(kMaxDifferingShare * whole.size()))
            << differing << " of " << whole.size() << " words differ\nwhole:\n"
            << fullTextOf(p.wholeReply).toStdString() << "\nsplit:\n"
            << fullTextOf(p.splitReply).toStdString();
    }
}

TEST_F(SplitRecognition, LinesComeInTheOrderOfThePageReadWhole)
{
    for (const Page& p : s_pages) {
        SCOPED_TRACE(p.name.toStdString());
        QStringList whole;
        QStringList split;
        for (const QVariantMap& line : linesOf(p.wholeReply))
            whole.append(line.value(QStringLiteral("text")).toString());
        for (const QVariantMap& line : linesOf(p.splitReply))
            split.append(line.value(QStringLiteral("text")).toString());
        EXPECT_LE(differingWords(whole, split), std::floor(kMaxDifferingShare * whole.size()))
            << fullTextOf(p.splitReply).toStdString();
    }
}

TEST_F(SplitRecognition, WordsLieInsideTheirLines)
{
    for (const Page& p : s_pages) {
        SCOPED_TRACE(p.name.toStdString());
        EXPECT_EQ(wordsOutsideTheirLines(p.splitReply), QStringList());
    }
}

TEST_F(SplitRecognition, WordBoxesCoverTheDrawnInkAsWhenReadWhole)
{
    // Every drawn word the page read whole finds is found again, and its
    // box, upright and as export turns it, leaves no more of its ink
    // uncovered than the box of the page read whole does. (Read whole, the
    // turned box of a long tilted word already misses a few pixels at its
    // corners, and Tesseract now and then boxes a short word apart from its
    // ink; a cut must not add to that.)
    for (const Page& p : s_pages) {
        SCOPED_TRACE(p.name.toStdString());
        const QList<Word> wholeWords = wordsOf(p.wholeReply);
        const QList<Word> splitWords = wordsOf(p.splitReply);
        const QList<DrawnWord> drawn = p.layout.words();
        int coveredWhole = 0;
        for (const DrawnWord& d : drawn) {
            const Word* before = readAs(wholeWords, d);
            if (!before)
                continue;
            const int uprightBefore = uncoveredInk(p.image, d, QPolygonF(before->box.adjusted(-1, -1, 1, 1)));
            const int turnedBefore = uncoveredInk(p.image, d, turnedBox(before->box, before->angle, 2.0));
            coveredWhole += uprightBefore == 0 ? 1 : 0;
            const Word* w = readAs(splitWords, d);
            ASSERT_NE(w, nullptr) << "lost: " << d.text.toStdString();
            EXPECT_LE(uncoveredInk(p.image, d, QPolygonF(w->box.adjusted(-1, -1, 1, 1))), uprightBefore)
                << d.text.toStdString();
            EXPECT_LE(uncoveredInk(p.image, d, turnedBox(w->box, w->angle, 2.0)), turnedBefore) << d.text.toStdString();
        }
        // The fixture is readable: the comparison covers nearly every word.
        EXPECT_GE(coveredWhole, 0.95 * drawn.size()) << coveredWhole << " of " << drawn.size();
    }
}

// A large page is planned from a copy at half its resolution, and that plan
// stands only where all the page's ink lies inside its regions and clear of
// their cuts; otherwise the page's own analysis plans it.
TEST(ReducedPlanning, GivesWayToThePageItselfWhereInkLiesOutsideItsRegions)
{
    using mirvanto::host::RecognitionPass;
    mirvanto::host::silenceRecognizer();
    constexpr int kRegions = mirvanto::host::kMaxEnginesPerPass * mirvanto::host::kRegionsPerEngine;
    const struct {
        const char* name;
        QImage image;
        bool reducedPlanHolds;
    } cases[] = {
        {"dense", densePage().render(), true},
        {"fine print", finePrintPage().render(), true},
        {"lone mark outside the regions", letterWithLoneMark().render(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mirvanto::host::PagePlan reduced =
            mirvanto::host::planPageReduced(c.image, RecognitionPass::Corrected, kRegions);
        if (c.reducedPlanHolds) {
            EXPECT_GE(reduced.regions.size(), 2);
            EXPECT_EQ(reduced.reduction, mirvanto::host::kPlanningReduction);
        } else {
            EXPECT_TRUE(reduced.regions.isEmpty());
            const mirvanto::host::PagePlan own =
                mirvanto::host::planPage(c.image, RecognitionPass::Corrected, kRegions);
            EXPECT_GE(own.regions.size(), 2);
            EXPECT_EQ(own.reduction, 1);
        }
    }
}

} // namespace
