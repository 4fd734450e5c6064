// Fills the shell's Library tab slot: a new list, read afresh from the
// library, on every selection of the tab.

#include "app/ui/kit/screen_registry.h"
#include "app/ui/kit/shell_context.h"
#include "app/ui/library/library_list_screen.h"

namespace {

const mirvanto::ScreenRegistrar registrar([](mirvanto::ScreenSlots& table) {
    table.libraryTab = [](mirvanto::ShellContext& context) -> QWidget* {
        return new mirvanto::LibraryListScreen(context.library, context.navigator);
    };
});

} // namespace
