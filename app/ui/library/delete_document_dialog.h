#pragma once

#include "app/ui/kit/dialogs.h"

namespace mirvanto {

// The question the list and the viewer both ask before a document and its
// files go: answers "delete" or "cancel" (anything else counts as cancel).
ui::DialogSpec deleteDocumentDialog(const QString& title);

} // namespace mirvanto
