#pragma once
// The dialog and updater plug-ins, registered at start-up so that their place in the plug-in
// order is fixed. Each lives in its own folder (shell/plugins/dialog, shell/plugins/updater);
// this header only gathers the two factories.

#include "shell/plugins/dialog/dialog.h"
#include "shell/plugins/updater/plugin.h"
