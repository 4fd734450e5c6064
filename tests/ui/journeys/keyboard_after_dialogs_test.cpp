// The keyboard after a dialog, on a real desktop with a screen reader
// listening: the application itself (host and App, a fresh user who has seen
// the onboarding) under an X server with a window manager and the
// accessibility bus (tests/support/desktop_session.h). The open-file dialog
// is accepted by Return as its file name is typed, its completer still open:
// the window must be active again afterwards, its keyboard on the new
// screen, and every Tab a focus change the screen reader hears. (The window
// once stayed inactive for good: no activation, no focus events, keys going
// to a focus nobody saw.)

#include "desktop_app.h"
#include "support/text_pdf.h"

namespace h = mirvanto::test::ui;
using mirvanto::test::AccessibleEvent;

namespace {

// X keysyms.
constexpr unsigned kReturn = 0xff0d;
constexpr unsigned kTab = 0xff09;

bool isWindowActivated(const AccessibleEvent& e)
{
    return e.type == QLatin1String("window:activate") && e.name == QLatin1String(mirvanto::test::kAppWindowTitle);
}

class KeyboardAfterDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_documents.isValid());
        ASSERT_TRUE(m_app.prepareHome(true));
        m_document = m_documents.filePath(QStringLiteral("visit-record.pdf"));
        const QList<mirvanto::test::PdfPage> pages{
            mirvanto::test::linesFrom({250, 300}, 100, {QStringLiteral("Patient: Jonathan A. Whitaker")}),
            mirvanto::test::linesFrom({250, 300}, 100, {QStringLiteral("Phone: (555) 201-4401")}),
        };
        ASSERT_TRUE(mirvanto::test::writeTextPdf(m_document, pages));
        if (!m_desktop.start())
            GTEST_SKIP() << "needs a desktop with a screen reader listening: " << m_desktop.whyNot().toStdString();
    }

    void startApplication() { ASSERT_TRUE(m_app.start(m_desktop)); }

    // The index of the first focus event from `from` on with `role` and `name`.
    int waitForFocus(const QString& role, const QString& name, qsizetype from, int timeoutMs = 60000)
    {
        return m_desktop.waitForEvent(
            [&](const AccessibleEvent& e) { return e.isFocus() && e.role == role && e.name == name; }, from, timeoutMs);
    }

    QTemporaryDir m_documents;
    QString m_document;
    mirvanto::test::DesktopSession m_desktop;
    mirvanto::test::DesktopApp m_app;
};

} // namespace

TEST_F(KeyboardAfterDialogs, OpenDialogAcceptedByReturnLeavesTheWindowActive)
{
    startApplication();
    const int dashboard = waitForFocus(QStringLiteral("push button"), QStringLiteral("Browse Files"), 0);
    ASSERT_GE(dashboard, 0) << mirvanto::test::trail(m_desktop, m_app);

    ASSERT_TRUE(m_desktop.key(kReturn));
    const int dialog = waitForFocus(QStringLiteral("text"), QStringLiteral("File name:"), dashboard);
    ASSERT_GE(dialog, 0) << mirvanto::test::trail(m_desktop, m_app);
    ASSERT_TRUE(m_desktop.type(m_document));
    // The completer offers the typed name, as it does while a user types.
    ASSERT_GE(m_desktop.waitForEvent(
                  [](const AccessibleEvent& e) {
                      return e.type == QLatin1String("object:state-changed:showing") && e.role == QLatin1String("list")
                          && e.detail == 1;
                  },
                  dialog),
              0)
        << mirvanto::test::trail(m_desktop, m_app);

    const qsizetype accepted = m_desktop.events().size();
    ASSERT_TRUE(m_desktop.key(kReturn));
    const int active = m_desktop.waitForEvent(isWindowActivated, accepted);
    ASSERT_GE(active, 0) << "the window stayed inactive after the dialog\n" << mirvanto::test::trail(m_desktop, m_app);
    // The keyboard goes on to the imported document's screen.
    const int landed = m_desktop.waitForEvent([](const AccessibleEvent& e) { return e.isFocus(); }, active);
    ASSERT_GE(landed, 0) << mirvanto::test::trail(m_desktop, m_app);
    ASSERT_TRUE(h::waitUntil([&] { return m_app.output().contains(QLatin1String("Page 2 rendered")); }, 120000))
        << m_app.output().toStdString();

    // Five Tabs, five focus changes heard.
    qsizetype from = m_desktop.events().size();
    for (int tab = 1; tab <= 5; ++tab) {
        ASSERT_TRUE(m_desktop.key(kTab));
        const int heard = m_desktop.waitForEvent([](const AccessibleEvent& e) { return e.isFocus(); }, from, 20000);
        ASSERT_GE(heard, 0) << "Tab " << tab << " was not heard\n" << mirvanto::test::trail(m_desktop, m_app);
        from = heard + 1;
    }
}
