#pragma once
// The user's folders, in their Linux (XDG) places.
#include <QString>

namespace Folders {
QString home();
// In place of Application Support: $XDG_DATA_HOME, else ~/.local/share.
QString applicationSupport();
// In place of Library/Logs: $XDG_STATE_HOME, else ~/.local/state.
QString logs();
// $XDG_CONFIG_HOME is not used: the settings folder is "~/.config/..." as given.
QString config();
// $TMPDIR, else /tmp; never with a trailing slash.
QString temporary();
// $XDG_RUNTIME_DIR when it is a real folder of this user with mode 0700;
// empty otherwise.
QString runtime();
// Creates the folder with its parents; true when it exists afterwards.
bool makePath(const QString& path, int mode = 0755);
}
