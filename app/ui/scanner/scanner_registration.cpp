/*
 * A file-scope registrar fills the shell's Scanner tab slot with a factory that makes a new
 * DocumentPickerScreen from the shell context.
 */
#include "app/ui/kit/screen_registry.h"
#include "app/ui/scanner/document_picker_screen.h"

namespace {

const mirvanto::ScreenRegistrar registrar([](mirvanto::ScreenSlots& table) {
    table.scannerTab = [](mirvanto::ShellContext& ctx) -> QWidget* { return new mirvanto::DocumentPickerScreen(ctx); };
});

} // namespace
