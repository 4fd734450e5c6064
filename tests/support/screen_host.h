#pragma once

// A window for screen tests: the dark theme, a page stack and a snack bar
// host, shown at a given size (1280 x 860 unless told; 800 x 600 is the
// smallest the screens must fit).

#include "app/ui/kit/navigator.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"

#include "support/ui_harness.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <memory>

namespace mirvanto::test {

struct ScreenHost {
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    mirvanto::ui::Navigator* navigator = nullptr;
    mirvanto::ui::SnackBarHost* snackBars = nullptr;

    explicit ScreenHost(QSize size = {1280, 860})
    {
        mirvanto::ui::applyTheme();
        navigator = new mirvanto::ui::Navigator(window.get());
        window->setCentralWidget(navigator);
        snackBars = new mirvanto::ui::SnackBarHost(window.get());
        window->resize(size);
        window->show();
        QTest::qWaitForWindowExposed(window.get());
    }
    // Shows `page` as the home (a tab's content) or pushed with a title.
    void setHome(QWidget* page) { navigator->setHome(page); }
    void push(QWidget* page, const QString& title) { navigator->push(page, title); }
    void resize(QSize size)
    {
        window->resize(size);
        mirvanto::test::ui::waitUntilStill(window.get());
    }
    // Writes <name>.png of the window and <name>-800x600.png at the smallest size.
    void shots(const QString& name)
    {
        const QSize before = window->size();
        mirvanto::test::ui::waitUntilStill(window.get());
        mirvanto::test::ui::shot(window.get(), name);
        resize({800, 600});
        mirvanto::test::ui::shot(window.get(), name + QStringLiteral("-800x600"));
        resize(before);
    }
};

} // namespace mirvanto::test
