// Fills the chat slot of the screen registry: a new sheet, and so an empty
// conversation, each time the chat is opened.

#include "app/ui/chat/copilot_chat_sheet.h"
#include "app/ui/kit/screen_registry.h"

namespace {

const mirvanto::ScreenRegistrar registrar([](mirvanto::ScreenSlots& table) {
    table.openChatSheet = [](QWidget* host, mirvanto::AiService& ai, mirvanto::CopilotBridge& bridge) {
        mirvanto::CopilotChatSheet::open(host, ai, bridge);
    };
});

} // namespace
