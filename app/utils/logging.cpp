#include "app/utils/logging.h"

Q_LOGGING_CATEGORY(lcContent, "mirvanto.content", QtWarningMsg)
