// Runs the Scanner's own pipeline over documents without the window, for
// checking detection by hand: import, the recognition pass, the hand-over to
// the engine, "Redact all PII" in pattern mode and the redacted export.
//
//   build/tests/tools/redact_samples <out-folder> <document>...
//
// Prints, per document, the chat's reply, the warnings the export dialog
// would list, and the path of the exported PDF (in <out-folder>).

#include "app/assistant/redaction_intent_parser.h"
#include "app/library/library_service.h"
#include "app/workspace/document_session.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include "support/await.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <filesystem>

using namespace mirvanto;

namespace {

class FixedFiles final : public DocumentSessionUi {
public:
    QStringList files;
    QCoro::Task<QStringList> pickFiles() override { co_return files; }
    void showSnackBar(const QString&) override {}
    void showAiDisclaimer(const QString&) override {}
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("OMP_THREAD_LIMIT", "1");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc < 3) {
        out << "usage: redact_samples <out-folder> <document>..." << Qt::endl;
        return 2;
    }
    const QString outFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outFolder);
    host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance());
    QTemporaryDir support;
    LibraryService library(support.path());
    test::await(library.init());

    int failures = 0;
    for (int a = 2; a < argc; ++a) {
        const QString file = QFileInfo(QString::fromLocal8Bit(argv[a])).absoluteFilePath();
        FixedFiles ui;
        ui.files = {file};
        DocumentSession session(&ui, nullptr, library);
        test::await(session.pickDocument());
        test::await(session.runAiShield());
        session.handOverToBridge();
        const IntentResult reply =
            test::await(session.bridge().executeIntent(*parseRedactionIntent(QStringLiteral("Redact all PII")), {}));
        const DocumentState& state = session.state();
        QList<std::optional<QString>> images;
        QList<QList<double>> angles;
        QList<QList<Rect>> boxes;
        for (int i = 0; i < state.pageImagePaths.size(); ++i) {
            images.append(state.pageImagePaths.at(i));
            const PageExportRects burn = session.bridge().exportBoxes(i);
            angles.append(burn.angles);
            boxes.append(burn.rects);
        }
        out << "== " << file << Qt::endl << reply.message << Qt::endl;
        for (const QString& w : session.bridge().completenessWarnings())
            out << "export warning: " << w << Qt::endl;
        try {
            const ExportOutcome outcome = test::await(session.exportService().generateImagePdf(
                images, DocumentSession::titleFromPath(file), angles, boxes, false));
            const QString target =
                QDir(outFolder).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".pdf"));
            std::filesystem::copy_file(outcome.path.toStdString(), target.toStdString(),
                                       std::filesystem::copy_options::overwrite_existing);
            out << "exported: " << target << Qt::endl;
        } catch (const std::exception& e) {
            out << "export failed: " << e.what() << Qt::endl;
            ++failures;
        }
        session.closeDocument();
    }
    return failures == 0 ? 0 : 1;
}
