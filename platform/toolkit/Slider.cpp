// Sliders: a track drawn by the element and a thumb button of its own that the user drags;
// every position the user gives raises the slider's change event.
#include "platform/toolkit/Internal.h"

#include <cmath>

using namespace platform::toolkit::detail;

namespace {

void placeThumb(HELE slider) {
    if (!slider->thumb) return;
    const int width = slider->rect.right - slider->rect.left;
    const int thumbWidth = slider->thumb->rect.right - slider->thumb->rect.left;
    const int x = slider->range > 0
                      ? static_cast<int>(static_cast<long long>(width - thumbWidth) * slider->pos / slider->range)
                      : 0;
    slider->thumb->rect = {x, 0, x + thumbWidth, slider->thumb->rect.bottom};
    gtk_fixed_move(GTK_FIXED(slider->widget), slider->thumb->widget, x, 0);
    gtk_widget_queue_draw(slider->widget);
}

// The position under a pointer at root x, with the thumb centred on it.
int positionAt(HELE slider, double rootX) {
    int originX = 0, originY = 0;
    if (GdkWindow* window = gtk_widget_get_window(slider->widget)) gdk_window_get_origin(window, &originX, &originY);
    const int width = slider->rect.right - slider->rect.left;
    const int thumbWidth = slider->thumb->rect.right - slider->thumb->rect.left;
    const int span = std::max(1, width - thumbWidth);
    const double x = rootX - originX - thumbWidth / 2.0;
    const long long pos = static_cast<long long>(x * slider->range / span + 0.5);
    return static_cast<int>(std::clamp<long long>(pos, 0, slider->range));
}

void moveByUser(HELE slider, int pos) {
    if (pos == slider->pos) return;
    slider->pos = pos;
    placeThumb(slider);
    runEvent(slider, XE_SLIDER_CHANGE, pos);
}

// The position for a held thumb with the pointer at root x: the position at the press
// moved by the pointer's way since, so a press without a move changes nothing.
int draggedTo(HELE slider, double rootX) {
    if (rootX == slider->grabRootX) return slider->grabPos;
    const int width = slider->rect.right - slider->rect.left;
    const int thumbWidth = slider->thumb->rect.right - slider->thumb->rect.left;
    const int span = std::max(1, width - thumbWidth);
    const double moved = (rootX - slider->grabRootX) * slider->range / span;
    const long long pos = slider->grabPos + static_cast<long long>(std::lround(moved));
    return static_cast<int>(std::clamp<long long>(pos, 0, slider->range));
}

// While the thumb is held the pointer is followed at a steady pace as well: GDK holds
// motion events back for the next frame, which a busy or frozen window may not draw soon.
gboolean followPointer(gpointer data) {
    auto* slider = static_cast<HELE>(data);
    if (!isLive(slider) || !slider->dragging) {
        if (isLive(slider)) slider->followTimer = 0;
        return G_SOURCE_REMOVE;
    }
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    moveByUser(slider, draggedTo(slider, x));
    return G_SOURCE_CONTINUE;
}

gboolean onThumbButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* slider = static_cast<HELE>(data);
    if (!isLive(slider) || event->button != 1) return FALSE;
    if (event->type == GDK_BUTTON_PRESS) {
        slider->dragging = true;
        slider->grabRootX = event->x_root;
        slider->grabPos = slider->pos;
        if (!slider->followTimer) slider->followTimer = g_timeout_add(15, followPointer, slider);
    }
    if (event->type == GDK_BUTTON_RELEASE) slider->dragging = false;
    return FALSE;
}

gboolean onThumbMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* slider = static_cast<HELE>(data);
    if (isLive(slider) && slider->dragging && (event->state & GDK_BUTTON1_MASK))
        moveByUser(slider, draggedTo(slider, event->x_root));
    return FALSE;
}

// A press on the track puts the thumb there, as if the thumb had been pressed, moved there and
// let go: its button messages come before and after the move, so what a caller does when the
// thumb is let go (a seek) follows a click on the track as well.
gboolean onTrackPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* slider = static_cast<HELE>(data);
    if (!isLive(slider) || event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    if (event->window != gtk_widget_get_window(widget)) return FALSE;
    HELE thumb = slider->thumb;
    const XcPoint point{static_cast<int>(event->x), static_cast<int>(event->y)};
    runElementMessage(thumb, XM_LBUTTONDOWN, event->state, point);
    if (!isLive(slider)) return FALSE;
    moveByUser(slider, positionAt(slider, event->x_root));
    if (isLive(slider) && isLive(thumb)) runElementMessage(thumb, XM_LBUTTONUP, event->state, point);
    return FALSE;
}

}  // namespace

HELE XSliderBar_Create(int x, int y, int cx, int cy, HWINDOW hParent) {
    return invoke([=]() -> HELE {
        if (hParent && !isLive(hParent)) return nullptr;
        HELE slider = createElement(ElementKind::Slider, x, y, cx, cy, hParent, "");
        const int thumbSize = std::max(6, cy);
        HELE thumb = createElement(ElementKind::Button, 0, 0, thumbSize, cy, nullptr, "");
        thumb->owner = slider;
        thumb->window = slider->window;
        gtk_widget_set_can_focus(thumb->widget, FALSE);
        gtk_fixed_put(GTK_FIXED(slider->widget), thumb->widget, 0, 0);
        slider->thumb = thumb;
        g_signal_connect(thumb->widget, "button-press-event", G_CALLBACK(onThumbButton), slider);
        g_signal_connect(thumb->widget, "button-release-event", G_CALLBACK(onThumbButton), slider);
        g_signal_connect(thumb->widget, "motion-notify-event", G_CALLBACK(onThumbMotion), slider);
        g_signal_connect(slider->widget, "button-press-event", G_CALLBACK(onTrackPress), slider);
        placeThumb(slider);
        return slider;
    });
}

void XSliderBar_SetRange(HELE hEle, int range) {
    post([=] {
        if (!isLive(hEle) || hEle->kind != ElementKind::Slider) return;
        hEle->range = std::max(0, range);
        hEle->pos = std::clamp(hEle->pos, 0, hEle->range);
        placeThumb(hEle);
    });
}

void XSliderBar_SetPos(HELE hEle, int pos) {
    post([=] {
        if (!isLive(hEle) || hEle->kind != ElementKind::Slider) return;
        hEle->pos = std::clamp(pos, 0, hEle->range);
        placeThumb(hEle);
    });
}

int XSliderBar_GetPos(HELE hEle) {
    return invoke([=] { return isLive(hEle) && hEle->kind == ElementKind::Slider ? hEle->pos : 0; });
}

HELE XSliderBar_GetButton(HELE hEle) {
    return invoke([=]() -> HELE { return isLive(hEle) ? hEle->thumb : nullptr; });
}

void XSliderBar_SetImage(HELE hEle, HIMAGE hImage) {
    if (!hImage) return;
    post([=] {
        if (!isLive(hEle)) return;
        hEle->track = hImage;
        gtk_widget_queue_draw(hEle->widget);
    });
}

void XSliderBar_SetImage2(HELE hEle, HIMAGE hImage) {
    if (!hImage) return;
    post([=] {
        if (!isLive(hEle)) return;
        hEle->fill = hImage;
        gtk_widget_queue_draw(hEle->widget);
    });
}
