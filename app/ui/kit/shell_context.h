#pragma once

// What every screen is given by the shell: its window, page stack and snack
// bars, and the services it works on. Screens take their services from here,
// never from the global instances, so tests run them on a fake model runtime
// (makeReadyAiService) and test folders.
//
//   QWidget* makeLibraryTab(ShellContext& ctx) {
//       return new LibraryView(ctx.library, ctx.navigator, ctx.snackBars);
//   }

#include <QCoroTask>
#include <QStringList>

#include <functional>

class QMainWindow;
class QWidget;

namespace mirvanto {

class AiService;
class LibraryService;
class RedactionSettings;
class SupabaseClient;

namespace ui {
class Navigator;
class SnackBarHost;
} // namespace ui

// The open-file dialog: several files, filtered to pdf, png, jpg and jpeg;
// empty when cancelled.
using FilePicker = std::function<QCoro::Task<QStringList>()>;

// The real picker: a non-blocking QFileDialog over `parent`.
FilePicker dialogFilePicker(QWidget* parent);

struct ShellContext {
    QMainWindow* window = nullptr;
    ui::Navigator* navigator = nullptr;
    ui::SnackBarHost* snackBars = nullptr;
    AiService& ai;
    LibraryService& library;
    RedactionSettings& settings;
    // The backend client, or null when the backend is not available.
    std::function<SupabaseClient*()> backend;
    FilePicker pickFiles;
};

} // namespace mirvanto
