// A keyboard and screen-reader user reviews single boxes on a real desktop
// (tests/support/desktop_session.h): after the scan and "Redact all PII",
// Tab goes from the page to its boxes and each is heard by its text and
// category; Return offers its Remove, which Return picks, and the snack bar
// that follows is heard with its own text. In the Library, Delete on the
// document the Scanner has open is refused, and the reader hears the refusal
// itself, not the text of the snack bar before it.

#include "desktop_app.h"
#include "support/text_pdf.h"

namespace h = mirvanto::test::ui;
using mirvanto::test::AccessibleEvent;
using mirvanto::test::DesktopApp;
using mirvanto::test::DesktopSession;

namespace {

// X keysyms.
constexpr unsigned kReturn = 0xff0d;
constexpr unsigned kTab = 0xff09;
constexpr unsigned kDelete = 0xffff;
constexpr unsigned kEscape = 0xff1b;
constexpr unsigned kMenu = 0xff67;

constexpr int kLong = 180000; // recognition of a 300-dpi page on a loaded machine

bool isShown(const AccessibleEvent& e, const QString& role)
{
    return e.type == QLatin1String("object:state-changed:showing") && e.detail == 1 && e.role == role;
}

} // namespace

TEST(DesktopReview, TheKeyboardAndAReaderReviewOneBox)
{
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    const QString pdf = documents.filePath(QStringLiteral("intake.pdf"));
    ASSERT_TRUE(mirvanto::test::writeTextPdf(
        pdf, {mirvanto::test::linesFrom({250, 300}, 120,
                                        {QStringLiteral("Intake form"), QStringLiteral("SSN: 123-45-6789"),
                                         QStringLiteral("Phone: (555) 201-4477")}),
              mirvanto::test::linesFrom({250, 300}, 120, {QStringLiteral("Notes")})}));
    DesktopSession desktop;
    // The smallest screen the window fits, under a window manager's frame.
    if (!desktop.start(QSize(800, 600)))
        GTEST_SKIP() << "needs a desktop with a screen reader listening: " << desktop.whyNot().toStdString();
    DesktopApp app;
    ASSERT_TRUE(app.prepareHome(true));
    ASSERT_TRUE(app.start(desktop));
    const auto focusOf = [&](const QString& role, const std::function<bool(const QString&)>& name, qsizetype from) {
        return desktop.waitForEvent([&](const AccessibleEvent& e) { return e.isFocus() && e.role == role && name(e.name); },
                                    from, 60000);
    };
    const auto shot = [&](const char* name) {
        QDir().mkpath(QStringLiteral(MIRVANTO_TEST_SCREENSHOT_DIR));
        desktop.screenshot().save(QStringLiteral(MIRVANTO_TEST_SCREENSHOT_DIR "/desktop-review-%1.png").arg(QLatin1String(name)));
    };
    // Presses `key` and answers the last focus change it caused (Qt tells a
    // focus change both as "focus:" and as a state change, which the
    // listener hears as two), once the events have settled.
    const auto pressAndHear = [&](unsigned key) {
        const qsizetype before = desktop.events().size();
        if (!desktop.key(key) || desktop.waitForEvent([](const AccessibleEvent& e) { return e.isFocus(); }, before,
                                                      20000) < 0)
            return -1;
        h::spin(400);
        int last = -1;
        for (qsizetype i = before; i < desktop.events().size(); ++i)
            last = desktop.events().at(i).isFocus() ? int(i) : last;
        return last;
    };
    const auto is = [](const char* text) { return [text](const QString& n) { return n == QString::fromUtf8(text); }; };

    // Import through the open dialog, as the keyboard does it.
    const int dashboard = focusOf(QStringLiteral("push button"), is("Browse Files"), 0);
    ASSERT_GE(dashboard, 0) << mirvanto::test::trail(desktop, app);
    ASSERT_TRUE(desktop.key(kReturn));
    const int dialog = focusOf(QStringLiteral("text"), is("File name:"), dashboard);
    ASSERT_GE(dialog, 0) << mirvanto::test::trail(desktop, app);
    ASSERT_TRUE(desktop.type(pdf));
    ASSERT_GE(desktop.waitForEvent([](const AccessibleEvent& e) { return isShown(e, QStringLiteral("list")); }, dialog),
              0);
    ASSERT_TRUE(desktop.key(kReturn));
    ASSERT_TRUE(h::waitUntil([&] { return app.output().contains(QLatin1String("Page 2 rendered")); }, kLong))
        << app.output().toStdString();

    // Scan, then the assistant's "Redact all PII", by the reader's presses.
    ASSERT_TRUE(h::waitUntil([&] { return desktop.action(QStringLiteral("push button"), QStringLiteral("Scan"),
                                                         QStringLiteral("Press")); },
                             kLong));
    ASSERT_TRUE(h::waitUntil([&] { return desktop.action(QStringLiteral("push button"), QStringLiteral("Redact"),
                                                         QStringLiteral("Press")); },
                             kLong))
        << mirvanto::test::trail(desktop, app);
    ASSERT_TRUE(h::waitUntil([&] { return desktop.action(QStringLiteral("push button"),
                                                         QStringLiteral("Redact all PII"), QStringLiteral("Press")); },
                             60000));
    h::spin(3000); // the assistant's answer
    shot("chat");
    // The chat closes by its own Close; the keyboard goes back to Redact.
    ASSERT_TRUE(h::waitUntil(
        [&] { return desktop.action(QStringLiteral("push button"), QStringLiteral("Close"), QStringLiteral("Press")); },
        kLong));
    ASSERT_GE(focusOf(QStringLiteral("push button"), is("Redact"), dialog), 0) << mirvanto::test::trail(desktop, app);

    // Tab along the toolbar to the page, then from box to box.
    int page = -1;
    for (int i = 0; i < 20 && page < 0; ++i) {
        const int heard = pressAndHear(kTab);
        ASSERT_GE(heard, 0) << mirvanto::test::trail(desktop, app);
        if (desktop.events().at(heard).role == QLatin1String("canvas"))
            page = heard;
    }
    ASSERT_GE(page, 0) << "Tab never reached the page\n" << mirvanto::test::trail(desktop, app);
    shot("results");
    int ssn = -1;
    for (int i = 0; i < 10 && ssn < 0; ++i) {
        const int heard = pressAndHear(kTab);
        ASSERT_GE(heard, 0) << mirvanto::test::trail(desktop, app);
        const AccessibleEvent& e = desktop.events().at(heard);
        ASSERT_EQ(e.role, QStringLiteral("image")) << "Tab left the page: " << mirvanto::test::trail(desktop, app);
        if (e.name.contains(QLatin1String("123-45-6789")))
            ssn = heard;
    }
    ASSERT_GE(ssn, 0) << mirvanto::test::trail(desktop, app);
    EXPECT_TRUE(desktop.events().at(ssn).name.endsWith(QLatin1String(", SSN"))) << mirvanto::test::trail(desktop, app);

    shot("box-focused");
    ASSERT_TRUE(desktop.key(kReturn));
    const int entry =
        focusOf(QStringLiteral("menu item"), [](const QString& n) { return n.startsWith(QLatin1String("Remove ")); }, ssn);
    ASSERT_GE(entry, 0) << mirvanto::test::trail(desktop, app);
    shot("box-menu");
    ASSERT_TRUE(desktop.key(kReturn));
    const int removed = desktop.waitForEvent(
        [](const AccessibleEvent& e) {
            return isShown(e, QStringLiteral("notification")) && e.name.startsWith(QLatin1String("Removed "));
        },
        entry, 20000);
    ASSERT_GE(removed, 0) << mirvanto::test::trail(desktop, app);
    // The keyboard is on the box again once its menu closed.
    ASSERT_GE(focusOf(QStringLiteral("image"), [](const QString& n) { return n.contains(QLatin1String("123-45-6789")); },
                      entry),
              0)
        << mirvanto::test::trail(desktop, app);

    // The export asks about the removed box, then offers the pages; both lie
    // inside the window on this smallest screen, and Escape gives the
    // keyboard back to Export.
    qsizetype from = desktop.events().size();
    ASSERT_TRUE(desktop.action(QStringLiteral("push button"), QStringLiteral("Export"), QStringLiteral("Press")));
    const int review = focusOf(QStringLiteral("push button"), is("Review"), from);
    ASSERT_GE(review, 0) << mirvanto::test::trail(desktop, app);
    h::spin(300);
    shot("removed-dialog");
    ASSERT_TRUE(desktop.action(QStringLiteral("push button"), QStringLiteral("Export anyway"), QStringLiteral("Press")));
    const int pages = focusOf(QStringLiteral("push button"), is("Continue"), review);
    ASSERT_GE(pages, 0) << mirvanto::test::trail(desktop, app);
    h::spin(500); // the sheet's slide
    shot("select-pages");
    const std::optional<DesktopSession::WindowPlace> place =
        desktop.windowPlace(QString::fromLatin1(mirvanto::test::kAppWindowTitle));
    const std::optional<QRect> next = desktop.extents(QStringLiteral("push button"), QStringLiteral("Continue"));
    ASSERT_TRUE(place && next);
    EXPECT_TRUE(place->client.contains(*next));
    ASSERT_TRUE(desktop.key(kReturn));
    const int sheet = focusOf(QStringLiteral("push button"), is("Save As…"), pages);
    ASSERT_GE(sheet, 0) << mirvanto::test::trail(desktop, app);
    h::spin(500);
    shot("export-sheet");
    for (const char* choice : {"Save As…", "Print", "Share…"}) {
        const std::optional<QRect> button = desktop.extents(QStringLiteral("push button"), QString::fromUtf8(choice));
        ASSERT_TRUE(button) << choice;
        EXPECT_TRUE(place->client.contains(*button)) << choice;
    }
    ASSERT_TRUE(desktop.key(kEscape));
    ASSERT_GE(focusOf(QStringLiteral("push button"), is("Export"), sheet), 0) << mirvanto::test::trail(desktop, app);

    // The Library: Delete on the open document is refused, and heard so.
    from = desktop.events().size();
    ASSERT_TRUE(desktop.action(QStringLiteral("page tab"), QStringLiteral("Library"), QStringLiteral("Press")));
    // The press moves the keyboard to the tab, as a click does; Tab goes on from there.
    const int tab = focusOf(QStringLiteral("page tab"), is("Library"), from);
    ASSERT_GE(tab, 0) << mirvanto::test::trail(desktop, app);
    from = tab + 1;
    int row = -1;
    for (int i = 0; i < 10 && row < 0; ++i) {
        const int heard = pressAndHear(kTab);
        ASSERT_GE(heard, 0) << mirvanto::test::trail(desktop, app);
        const QString role = desktop.events().at(heard).role;
        if (role == QLatin1String("list item") || role == QLatin1String("list"))
            row = heard;
    }
    ASSERT_GE(row, 0) << mirvanto::test::trail(desktop, app);
    ASSERT_TRUE(desktop.key(kDelete));
    const int refused = desktop.waitForEvent(
        [](const AccessibleEvent& e) { return isShown(e, QStringLiteral("notification")); }, row, 20000);
    ASSERT_GE(refused, 0) << mirvanto::test::trail(desktop, app);
    EXPECT_EQ(desktop.events().at(refused).name,
              QStringLiteral("Close the document in the Scanner tab before deleting it."))
        << mirvanto::test::trail(desktop, app);
    // Above the tabs, whose labels it once covered for its four seconds.
    const std::optional<QRect> bar = desktop.extents(QStringLiteral("notification"), desktop.events().at(refused).name);
    const std::optional<QRect> tabs = desktop.extents(QStringLiteral("page tab"), QStringLiteral("Scanner"));
    ASSERT_TRUE(bar && tabs);
    EXPECT_LT(bar->bottom(), tabs->top());
    shot("refused");

    // The row's Share from the keyboard: the Menu key opens one menu, on Share.
    from = desktop.events().size();
    ASSERT_TRUE(desktop.key(kMenu));
    ASSERT_GE(focusOf(QStringLiteral("menu item"), is("Share"), from), 0) << mirvanto::test::trail(desktop, app);
    h::spin(500);
    int menus = 0;
    for (qsizetype i = from; i < desktop.events().size(); ++i)
        menus += isShown(desktop.events().at(i), QStringLiteral("popup menu")) ? 1 : 0;
    EXPECT_EQ(menus, 1) << mirvanto::test::trail(desktop, app);
    ASSERT_TRUE(desktop.key(kEscape));
    h::spin(500);

    // "Clear all" is refused too, and the reader hears that refusal's own
    // text, not the one of the bar before it.
    from = desktop.events().size();
    ASSERT_TRUE(desktop.action(QStringLiteral("push button"), QStringLiteral("More"), QStringLiteral("Press")));
    ASSERT_GE(focusOf(QStringLiteral("menu item"), is("Clear all"), from), 0) << mirvanto::test::trail(desktop, app);
    ASSERT_TRUE(desktop.key(kReturn));
    const int clearing = desktop.waitForEvent(
        [](const AccessibleEvent& e) { return isShown(e, QStringLiteral("notification")); }, from, 20000);
    ASSERT_GE(clearing, 0) << mirvanto::test::trail(desktop, app);
    EXPECT_EQ(desktop.events().at(clearing).name,
              QStringLiteral("Close the document in the Scanner tab before clearing the library."))
        << mirvanto::test::trail(desktop, app);

    // Return on the row opens the viewer; its page line lies on the screen.
    ASSERT_TRUE(desktop.key(kReturn));
    h::spin(3000); // the page renders
    shot("viewer");
}
