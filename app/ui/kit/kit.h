#pragma once

// The whole UI kit in one include, for screens that use most of it.

#include "app/ui/kit/dialogs.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/navigator.h"
#include "app/ui/kit/screen_registry.h"
#include "app/ui/kit/share_menu.h"
#include "app/ui/kit/sheet.h"
#include "app/ui/kit/shell_context.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
