// The toolkit's drawing surface: a GtkFixed with a window of its own (so it receives
// pointer events and clips its children) that asks for no size, so children placed beyond
// its edges never grow the window. Windows' areas and drawn elements are planes.
#pragma once

#include <gtk/gtk.h>

namespace platform::toolkit::detail {

GtkWidget* newPlane();

}  // namespace platform::toolkit::detail
