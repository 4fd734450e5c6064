/*
 * Builds the confirmation asked before deleting a document: a fixed id and title, text naming the
 * document, a Cancel button answering "cancel" and a destructive Delete button answering "delete".
 */
#include "app/ui/library/delete_document_dialog.h"

#include "app/ui/library/library_texts.h"

namespace mirvanto {

ui::DialogSpec deleteDocumentDialog(const QString& title)
{
    ui::DialogSpec spec;
    spec.id = QStringLiteral("deleteDocument");
    spec.title = QString::fromLatin1(kDeleteDocumentTitle);
    spec.text = deleteDocumentText(title);
    spec.buttons.append(ui::DialogButton{QStringLiteral("cancel"), QStringLiteral("Cancel")});
    spec.buttons.append(
        ui::DialogButton{QStringLiteral("delete"), QStringLiteral("Delete"), ui::DialogButton::Role::destructive});
    return spec;
}

} // namespace mirvanto
