// Fills the export slot of the screen registry: the Export chip's flows over
// the scanner's open document, with the widgets of this folder.

#include "app/preferences/redaction_settings.h"
#include "app/ui/export/export_flow.h"
#include "app/ui/export/export_widgets.h"
#include "app/ui/kit/screen_registry.h"

namespace {

const mirvanto::ScreenRegistrar registrar([](mirvanto::ScreenSlots& table) {
    table.makeExportFlow = [](mirvanto::DocumentSession& session,
                              QWidget* anchor) -> std::unique_ptr<mirvanto::ExportActions> {
        return std::make_unique<mirvanto::ExportFlow>(session, mirvanto::makeWidgetExportUi(anchor),
                                                      mirvanto::RedactionSettings::instance());
    };
});

} // namespace
