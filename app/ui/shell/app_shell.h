#pragma once

#include "app/ui/kit/shell_context.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QToolButton;

namespace mirvanto {

inline constexpr auto kScannerTabLabel = "Scanner";
inline constexpr auto kLibraryTabLabel = "Library";

// The main shell: the Scanner and Library tabs over a bottom bar. The
// Scanner widget is made once and keeps its document; the Library widget is
// made anew on every selection of its tab, so it reads the library again,
// and not before the tab is first chosen.
class AppShell final : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(ShellContext& ctx, QWidget* parent = nullptr);

    int currentIndex() const { return m_currentIndex; }
    int libraryReloadCount() const { return m_libraryReloadCount; }
    QWidget* scannerWidget() const { return m_scanner; }
    // Null until the Library tab is first chosen.
    QWidget* libraryWidget() const { return m_library; }

    // What a click on a tab does (0 Scanner, 1 Library).
    void selectTab(int index);

private:
    void rebuildLibrary();
    void updateTabs();

    ShellContext& m_ctx;
    QStackedWidget* m_stack = nullptr;
    QPointer<QWidget> m_scanner;
    QPointer<QWidget> m_library;
    QToolButton* m_scannerTab = nullptr;
    QToolButton* m_libraryTab = nullptr;
    int m_currentIndex = 0;
    int m_libraryReloadCount = 0;
};

} // namespace mirvanto
