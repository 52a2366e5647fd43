// Buttons, check and radio buttons, static texts, pictures and animated pictures.
#include "platform/toolkit/Internal.h"

using namespace platform::toolkit::detail;

namespace {

// The text is converted on the caller's thread, and the lambda captures that copy by value rather
// than the caller's pointer.
HELE create(ElementKind kind, int x, int y, int cx, int cy, const wchar_t* pText, HWINDOW hParent) {
    const std::string text = toUtf8(pText);
    return invoke([=]() -> HELE {
        // A parent that is no longer live gives nullptr; a null parent is passed on to
        // createElement.
        if (hParent && !isLive(hParent)) return nullptr;
        return createElement(kind, x, y, cx, cy, hParent, text);
    });
}

// state is 0 for leave, 1 for stay, 2 for down and 3 for disable, as the XBtn_SetImage wrappers
// pass. A null image returns before anything is posted, and an element without css is skipped.
void setButtonImage(HELE hEle, int state, HIMAGE hImage) {
    if (!hImage) return;
    post([=] {
        if (!isLive(hEle) || !hEle->css) return;
        hEle->images[state] = hImage;
        restyleButton(hEle);
    });
}

// Declared ahead because scheduleFrame and nextFrame call each other.
gboolean nextFrame(gpointer data);

void scheduleFrame(HELE element) {
    // A negative delay (a frame shown for good) starts no timer and leaves frameTimer at 0.
    // Otherwise the delay is at least 20 ms: 10 becomes 20, and 100 stays 100.
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(element->frame);
    element->frameTimer = delay < 0 ? 0 : g_timeout_add(std::max(delay, 20), nextFrame, element);
}

gboolean nextFrame(gpointer data) {
    auto* element = static_cast<HELE>(data);
    // This source ends by returning G_SOURCE_REMOVE, so the id is cleared and scheduleFrame adds a
    // new timer with the new frame's own delay.
    element->frameTimer = 0;
    // A null time advances the iterator to the current time.
    gdk_pixbuf_animation_iter_advance(element->frame, nullptr);
    gtk_widget_queue_draw(element->widget);
    scheduleFrame(element);
    return G_SOURCE_REMOVE;
}

}  // namespace

HELE XBtn_Create(int x, int y, int cx, int cy, const wchar_t* pText, HWINDOW hParent) {
    return create(ElementKind::Button, x, y, cx, cy, pText, hParent);
}

HELE XCheck_Create(int x, int y, int cx, int cy, const wchar_t* pText, HWINDOW hParent) {
    return create(ElementKind::Check, x, y, cx, cy, pText, hParent);
}

HELE XRadio_Create(int x, int y, int cx, int cy, const wchar_t* pText, HWINDOW hParent) {
    return create(ElementKind::Radio, x, y, cx, cy, pText, hParent);
}

HELE XStatic_Create(int x, int y, int cx, int cy, const wchar_t* pText, HWINDOW hParent) {
    return create(ElementKind::Static, x, y, cx, cy, pText, hParent);
}

HELE XPic_Create(int x, int y, int cx, int cy, HWINDOW hParent) {
    return create(ElementKind::Picture, x, y, cx, cy, nullptr, hParent);
}

HELE XGif_Create(int x, int y, int cx, int cy, HWINDOW hParent) {
    return create(ElementKind::Gif, x, y, cx, cy, nullptr, hParent);
}

void XBtn_SetImageLeave(HELE hEle, HIMAGE hImage) { setButtonImage(hEle, 0, hImage); }
void XBtn_SetImageStay(HELE hEle, HIMAGE hImage) { setButtonImage(hEle, 1, hImage); }
void XBtn_SetImageDown(HELE hEle, HIMAGE hImage) { setButtonImage(hEle, 2, hImage); }
void XBtn_SetImageDisable(HELE hEle, HIMAGE hImage) { setButtonImage(hEle, 3, hImage); }

void XBtn_EnableCursorHand(HELE hEle, bool bEnable) {
    post([=] {
        if (isLive(hEle)) hEle->handCursor = bEnable;
    });
}

void XBtn_SetCheck(HELE hEle, bool bCheck) {
    post([=] {
        if (!isLive(hEle) || !GTK_IS_TOGGLE_BUTTON(hEle->widget)) return;
        // The flag is raised on the element and on every member of its radio group before
        // set_active and lowered on all of them afterwards, so it is set during every toggle GTK
        // reports in between.
        hEle->settingCheck = true;
        // Switching a radio button on switches its group's other member off, which
        // GTK reports as that one's click: none of these is the user's.
        std::vector<HELE> group{hEle};
        if (GTK_IS_RADIO_BUTTON(hEle->widget)) {
            for (GSList* item = gtk_radio_button_get_group(GTK_RADIO_BUTTON(hEle->widget)); item; item = item->next) {
                // Members are found by their "xc-element" object data; widgets without it are
                // skipped.
                auto* member = static_cast<HELE>(g_object_get_data(G_OBJECT(item->data), "xc-element"));
                if (member) member->settingCheck = true, group.push_back(member);
            }
        }
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(hEle->widget), bCheck);
        for (HELE member : group) member->settingCheck = false;
    });
}

bool XBtn_IsCheck(HELE hEle) {
    // Runs on the invoke path and returns its value; a dead element or one that is not a toggle
    // button gives false.
    return invoke([=] {
        return isLive(hEle) && GTK_IS_TOGGLE_BUTTON(hEle->widget) &&
               gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(hEle->widget));
    });
}

void XStatic_SetText(HELE hEle, const wchar_t* pText) {
    const std::string text = toUtf8(pText);
    post([=] {
        if (!isLive(hEle)) return;
        hEle->text = text;
        // Only button widgets carry a label. Other kinds keep the new text in hEle->text and just
        // queue a redraw.
        if (GTK_IS_BUTTON(hEle->widget)) {
            gtk_button_set_label(GTK_BUTTON(hEle->widget), text.c_str());
        } else {
            gtk_widget_queue_draw(hEle->widget);
        }
    });
}

void XStatic_SetTextAlign(HELE hEle, int align) {
    post([=] {
        if (!isLive(hEle)) return;
        hEle->align = align;
        gtk_widget_queue_draw(hEle->widget);
    });
}

void XPic_SetImage(HELE hEle, HIMAGE hImage) {
    if (!hImage) return;
    post([=] {
        if (!isLive(hEle)) return;
        hEle->image = hImage;
        gtk_widget_queue_draw(hEle->widget);
    });
}

void XGif_SetImage(HELE hEle, const wchar_t* pPath) {
    // The path is resolved and converted before posting, and an empty result posts nothing.
    const std::string path = resolvePath(toUtf8(pPath));
    if (path.empty()) return;
    post([=] {
        if (!isLive(hEle) || hEle->kind != ElementKind::Gif) return;
        // The file is loaded first, and the old animation is replaced only on success, so a bad
        // file leaves the current one playing.
        GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path.c_str(), nullptr);
        if (!animation) return;
        // The pending timer is removed before the iterator it advances is released, and the
        // iterator is released before its animation.
        if (hEle->frameTimer) g_source_remove(hEle->frameTimer);
        if (hEle->frame) g_object_unref(hEle->frame);
        if (hEle->animation) g_object_unref(hEle->animation);
        hEle->animation = animation;
        // A new iterator starts at the current time, and scheduleFrame starts the frame cycle.
        hEle->frame = gdk_pixbuf_animation_get_iter(animation, nullptr);
        scheduleFrame(hEle);
        gtk_widget_queue_draw(hEle->widget);
    });
}
