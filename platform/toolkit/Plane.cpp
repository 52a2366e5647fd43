// A GtkFixed subclass with its own window and no size request of its own.
#include "platform/toolkit/Plane.h"

namespace {

// No fields of its own beyond the GtkFixed instance.
struct XcPlane {
    GtkFixed parent;
};
struct XcPlaneClass {
    GtkFixedClass parentClass;
};

// Defines xc_plane_get_type, used by newPlane, and ties in the init functions below.
G_DEFINE_TYPE(XcPlane, xc_plane, GTK_TYPE_FIXED)

void askNothing(GtkWidget*, int* minimum, int* natural) { *minimum = *natural = 0; }

void xc_plane_class_init(XcPlaneClass* planeClass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(planeClass);
    // Both minimum and natural sizes report 0 for every plane.
    widgetClass->get_preferred_width = askNothing;
    widgetClass->get_preferred_height = askNothing;
}

void xc_plane_init(XcPlane* plane) {
    GtkWidget* widget = GTK_WIDGET(plane);
    // A GdkWindow of its own is needed to receive the pointer events added below.
    gtk_widget_set_has_window(widget, TRUE);
    gtk_widget_set_app_paintable(widget, TRUE);
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK);
}

}  // namespace

namespace platform::toolkit::detail {

// Returns the new widget with its floating reference.
GtkWidget* newPlane() { return GTK_WIDGET(g_object_new(xc_plane_get_type(), nullptr)); }

}  // namespace platform::toolkit::detail
