#pragma once

#include <QLoggingCategory>

// Lines that would carry document content (recognised text, names, values,
// file titles, the user's chat lines, the model's raw answers) go to this
// category, which is off unless QT_LOGGING_RULES turns it on. Never log a
// secret (token, key, pre-signed URL) anywhere.
Q_DECLARE_LOGGING_CATEGORY(lcContent)
