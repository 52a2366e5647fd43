// The user's own folders as the desktop names them (XDG user directories).
#pragma once

#include <string>

namespace platform {

// The user's pictures folder as `xdg-user-dir PICTURES` gives it: XDG_PICTURES_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config/user-dirs.dirs), a value of the form
// "$HOME/..." or "/...", else the home folder. "" when there is no home folder either.
// Without a trailing '/'.
std::string picturesFolder();

}  // namespace platform
