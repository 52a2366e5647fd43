// Elements: creation and placement, how drawn elements paint themselves, the CSS that
// styles buttons, pointer handlers, and the XEle_ operations common to every element.
#include "platform/system/TextConversion.h"
#include "platform/toolkit/Internal.h"
#include "platform/toolkit/Plane.h"

namespace platform::toolkit::detail {

namespace {

bool isButton(HELE element) {
    return element->kind == ElementKind::Button || element->kind == ElementKind::Check ||
           element->kind == ElementKind::Radio;
}

std::string cssUrl(HIMAGE image) {
    gchar* uri = g_filename_to_uri(image->path.c_str(), nullptr, nullptr);
    std::string url = std::string("url(\"") + (uri ? uri : "") + "\")";
    g_free(uri);
    return url;
}

// Draws the element's text only when it has some, laid out by Pango at the element's full width so
// that long text wraps. Horizontal alignment comes from the two low bits of `align`, and the text
// is centred vertically only when XC_ALIGN_VCENTER is set. For example, with height 30 and a text
// height of 16, the text starts at y = 7.
void paintText(cairo_t* cr, HELE element, int width, int height) {
    if (element->text.empty()) return;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // fontOf hands back a new description. The layout keeps its own copy of it, so it is freed at
    // once.
    PangoFontDescription* font = fontOf(element->fontSize);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, element->text.c_str(), -1);
    // Pango takes widths in its own units, so a 100 px element is given 100 * PANGO_SCALE.
    pango_layout_set_width(layout, width * PANGO_SCALE);
    const int horizontal = element->align & 3;
    pango_layout_set_alignment(layout, horizontal == XC_ALIGN_CENTER  ? PANGO_ALIGN_CENTER
                                       : horizontal == XC_ALIGN_RIGHT ? PANGO_ALIGN_RIGHT
                                                                      : PANGO_ALIGN_LEFT);
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    const double y = (element->align & XC_ALIGN_VCENTER) ? (height - textHeight) / 2.0 : 0.0;
    setSourceColor(cr, element->textColor);
    cairo_move_to(cr, 0, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// Paints the whole track, then the fill clipped to the left of the thumb's centre. The centre
// moves from thumbWidth/2 to width - thumbWidth/2. For example, with width 200, thumb 20, pos 50
// and range 100, middle = 10 + 180 * 0.5 = 100. A range of zero or less leaves no fill.
void paintSlider(cairo_t* cr, HELE element, int width, int height) {
    // The thumb's allocated width, or 0 when there is no thumb.
    const int thumbWidth = element->thumb ? gtk_widget_get_allocated_width(element->thumb->widget) : 0;
    const double middle = element->range > 0
                              ? thumbWidth / 2.0 + double(width - thumbWidth) * element->pos / element->range
                              : 0.0;
    if (element->track) {
        paintImage(cr, element->track->pixbuf, width, height);
    } else {
        // Without a track image, a 4 px bar is drawn centred vertically.
        setSourceColor(cr, 0x5A5A5A);
        cairo_rectangle(cr, 0, height / 2.0 - 2, width, 4);
        cairo_fill(cr);
    }
    // The save and restore keep the clip to the fill alone, so the border that drawElement strokes
    // afterwards is not cut off.
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, middle, height);
    cairo_clip(cr);
    if (element->fill) {
        paintImage(cr, element->fill->pixbuf, width, height);
    } else {
        setSourceColor(cr, 0xE0A030);
        cairo_rectangle(cr, 0, height / 2.0 - 2, width, 4);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// The "draw" handler of plane elements paints in three steps: the background (unless it is
// transparent), the content for the element's kind, then a 1 px border on top. It returns FALSE so
// the widget's own drawing still runs after it.
gboolean drawElement(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* element = static_cast<HELE>(data);
    // A widget can still draw after freeElement has taken its record out of the registry, and then
    // nothing of the record is read.
    if (!isLive(element)) return FALSE;
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    if (!element->bkTransparent) {
        setSourceColor(cr, element->bkColor);
        cairo_paint(cr);
    }
    switch (element->kind) {
    case ElementKind::Picture:
        if (element->image) paintImage(cr, element->image->pixbuf, width, height);
        break;
    case ElementKind::Gif:
        if (element->frame) paintImage(cr, gdk_pixbuf_animation_iter_get_pixbuf(element->frame), width, height);
        break;
    case ElementKind::Static:
        paintText(cr, element, width, height);
        break;
    case ElementKind::Slider:
        paintSlider(cr, element, width, height);
        break;
    default:
        break;
    }
    if (element->border) {
        setSourceColor(cr, element->borderColor);
        cairo_set_line_width(cr, 1);
        // The 0.5 offset puts the line on pixel centres, so it covers exactly the outermost row of
        // pixels inside the allocation.
        cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
        cairo_stroke(cr);
    }
    return FALSE;
}

// Crossings with detail GDK_NOTIFY_INFERIOR come from moving between the element and a window
// inside it, so the pointer never left. They are skipped, and XE_MOUSESTAY fires only on a real
// entry.
gboolean onEnter(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
    auto* element = static_cast<HELE>(data);
    if (!isLive(element) || event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    if (element->handCursor) {
        GdkCursor* hand = gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer");
        gdk_window_set_cursor(event->window, hand);
        // The cursor may be null when the display has none by that name. The GdkWindow keeps its
        // own reference, so this one is dropped.
        if (hand) g_object_unref(hand);
    }
    runEvent(element, XE_MOUSESTAY, 0);
    return FALSE;
}

// Mirrors onEnter. A null cursor hands the window back its parent's cursor, and XE_MOUSELEAVE
// fires once per real exit.
gboolean onLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto* element = static_cast<HELE>(data);
    if (!isLive(element) || event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    if (element->handCursor) gdk_window_set_cursor(event->window, nullptr);
    runEvent(element, XE_MOUSELEAVE, 0);
    return FALSE;
}

// The point in the element's own coordinates, from the root coordinates, so that a motion a
// child passed on (a slider's thumb) is told where it lies in this element.
gboolean onMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* element = static_cast<HELE>(data);
    // Finding the origin asks the X server: only for an element that listens.
    if (!isLive(element) || !element->messages.count(XM_MOUSEMOVE)) return FALSE;
    int originX = 0, originY = 0;
    // The origin is the root position of the widget's GdkWindow.
    if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_get_origin(window, &originX, &originY);
    // A widget without a window of its own draws in its parent's GdkWindow, so its allocation is
    // added. For example, with origin (300,200), allocation (40,10) and the pointer at root
    // (350,215), the point is (10,5).
    if (!gtk_widget_get_has_window(widget)) {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(widget, &allocation);
        originX += allocation.x;
        originY += allocation.y;
    }
    const XcPoint point{static_cast<int>(event->x_root) - originX, static_cast<int>(event->y_root) - originY};
    // A handler returning non-zero makes this TRUE, which stops GTK passing the motion on to the
    // parents.
    return runElementMessage(element, XM_MOUSEMOVE, event->state, point) != 0;
}

// Handles only the left button. Double- and triple-press events fall out at the type check, so one
// click gives exactly one down and one up. The point is taken as delivered, relative to the
// event's window.
gboolean onButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* element = static_cast<HELE>(data);
    if (!isLive(element) || event->button != 1) return FALSE;
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
    const XcPoint point{static_cast<int>(event->x), static_cast<int>(event->y)};
    const int message = event->type == GDK_BUTTON_PRESS ? XM_LBUTTONDOWN : XM_LBUTTONUP;
    return runElementMessage(element, message, event->state, point) != 0;
}

void onClicked(GtkButton* button, gpointer data) {
    auto* element = static_cast<HELE>(data);
    // settingCheck is set while the check state is changed from code, so that change is not
    // reported as a click.
    if (!isLive(element) || element->settingCheck) return;
    // A radio button that another one's click switched off is not clicked itself.
    if (element->kind == ElementKind::Radio && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
    // A handler returning non-zero cancels the default actions below. A handler may also have
    // freed the element or its window, so both are checked again before they are touched.
    if (runEvent(element, XE_BNCLICK, 0) != 0 || !isLive(element) || !isLive(element->window)) return;
    HWINDOW window = element->window;
    if (element == window->closeButton) {
        closeWindow(window);
    } else if (element == window->minButton && !window->child) {
        gtk_window_iconify(GTK_WINDOW(window->gtk));
    }
}

// Once the widget is destroyed, its record is released through freeElement.
void onWidgetDestroyed(GtkWidget*, gpointer data) { freeElement(static_cast<HELE>(data)); }

// Deleting the record is left to an idle callback, so code still running for the current event
// (runEvent's loop, onClicked) can read the record after a handler freed it.
gboolean freeElementLater(gpointer data) {
    delete static_cast<HELE>(data);
    return G_SOURCE_REMOVE;
}

// Runs on "realize" and when mouse-through changes. An empty input region makes the widget's
// GdkWindow let pointer events pass to what lies beneath; a null region restores the full shape.
// Only a widget with its own window has an input shape to set.
void applyMouseThrough(GtkWidget* widget, gpointer data) {
    auto* element = static_cast<HELE>(data);
    if (!isLive(element) || !gtk_widget_get_has_window(widget)) return;
    cairo_region_t* empty = element->mouseThrough ? cairo_region_create() : nullptr;
    gtk_widget_input_shape_combine_region(widget, empty);
    if (empty) cairo_region_destroy(empty);
}

}  // namespace

// The three button kinds become GTK buttons; the other kinds become planes painted by drawElement.
// `rect` keeps right and bottom edges: x 10, y 20, cx 80, cy 30 gives {10, 20, 90, 50}.
HELE createElement(ElementKind kind, int x, int y, int cx, int cy, HWINDOW parent, const std::string& text) {
    auto* element = new XcElement;
    element->kind = kind;
    element->rect = {x, y, x + cx, y + cy};
    element->text = text;
    switch (kind) {
    case ElementKind::Button:
        element->widget = gtk_button_new_with_label(text.c_str());
        break;
    case ElementKind::Check:
        element->widget = gtk_check_button_new_with_label(text.c_str());
        break;
    case ElementKind::Radio:
        element->widget = gtk_radio_button_new_with_label(nullptr, text.c_str());
        // The first radio button placed in a window becomes the anchor of its group, and later
        // ones join it, so only one per window is active. A radio button with no parent stays in a
        // group of its own.
        if (parent && parent->firstRadio) {
            gtk_radio_button_join_group(GTK_RADIO_BUTTON(element->widget), GTK_RADIO_BUTTON(parent->firstRadio));
        } else if (parent) {
            parent->firstRadio = element->widget;
        }
        break;
    default:
        element->widget = newPlane();
        // Plain, Gif and Slider planes start with a border; the other plane kinds start without
        // one.
        element->border = kind == ElementKind::Plain || kind == ElementKind::Gif || kind == ElementKind::Slider;
        g_signal_connect(element->widget, "draw", G_CALLBACK(drawElement), element);
        break;
    }
    // Takes the floating reference, so the record owns the widget. Removing it from a container in
    // placeElement therefore does not destroy it. freeElement drops this reference.
    g_object_ref_sink(element->widget);
    // Attaches the record to the widget under "xc-element", so it can be found from the widget.
    g_object_set_data(G_OBJECT(element->widget), "xc-element", element);
    // Negative sizes are clamped to 0.
    gtk_widget_set_size_request(element->widget, std::max(0, cx), std::max(0, cy));
    if (isButton(element)) {
        gtk_widget_add_events(element->widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_MOTION_MASK);
        g_signal_connect(element->widget, "clicked", G_CALLBACK(onClicked), element);
        // A button's label is a child widget, so show_all is needed for the label to appear. A
        // plane is shown alone.
        gtk_widget_show_all(element->widget);
    } else {
        gtk_widget_show(element->widget);
    }
    g_signal_connect(element->widget, "enter-notify-event", G_CALLBACK(onEnter), element);
    g_signal_connect(element->widget, "leave-notify-event", G_CALLBACK(onLeave), element);
    g_signal_connect(element->widget, "motion-notify-event", G_CALLBACK(onMotion), element);
    g_signal_connect(element->widget, "button-press-event", G_CALLBACK(onButton), element);
    g_signal_connect(element->widget, "button-release-event", G_CALLBACK(onButton), element);
    g_signal_connect(element->widget, "realize", G_CALLBACK(applyMouseThrough), element);
    g_signal_connect(element->widget, "destroy", G_CALLBACK(onWidgetDestroyed), element);
    // Registered before styling and placement; every handler tests isLive first.
    addLive(element);
    if (isButton(element)) restyleButton(element);
    // With no parent, the element stays unplaced until placeElement is called.
    if (parent) placeElement(element, parent, false);
    return element;
}

// Puts the element in the window's root plane (caption area) when nonClient is set, otherwise in
// its client plane. A window without that plane leaves the element untouched. Any earlier parent
// is removed first, because a GtkFixed accepts only a parentless widget. The window's element list
// gains the element at most once.
void placeElement(HELE element, HWINDOW window, bool nonClient) {
    GtkWidget* container = nonClient ? window->root : window->client;
    if (!container) return;
    if (GtkWidget* old = gtk_widget_get_parent(element->widget)) gtk_container_remove(GTK_CONTAINER(old), element->widget);
    element->window = window;
    element->nonClient = nonClient;
    gtk_fixed_put(GTK_FIXED(container), element->widget, element->rect.left, element->rect.top);
    if (std::find(window->elements.begin(), window->elements.end(), element) == window->elements.end())
        window->elements.push_back(element);
}

// The first call creates a provider of the element's own and names the widget after the record's
// address, so the "#name" selector matches this widget only. Each call rebuilds the whole sheet,
// and loading it replaces the previous one.
void restyleButton(HELE element) {
    if (!element->css) {
        element->css = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(element->widget),
                                       GTK_STYLE_PROVIDER(element->css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        char name[32];
        g_snprintf(name, sizeof(name), "xc%p", static_cast<void*>(element));
        gtk_widget_set_name(element->widget, name);
    }
    const std::string id = std::string("#") + gtk_widget_get_name(element->widget);
    // A plain Button with no transparency, set colour or normal image keeps the theme's look.
    // Check and radio buttons always get the look below.
    const bool ownLook =
        element->bkTransparent || element->bkSet || element->images[0] || element->kind != ElementKind::Button;
    std::string css = id + " {";
    css += " color: " + cssColor(element->textColor) + ";";
    css += " font-family: \"WenQuanYi Zen Hei\", sans-serif; font-size: " + std::to_string(element->fontSize) + "px;";
    css += " padding: 0; margin: 0; min-width: 0; min-height: 0; text-shadow: none; outline-width: 0;";
    if (ownLook) {
        css += " background-color: ";
        // A colour counts only once bkSet is true. Until then the background is transparent.
        css += element->bkTransparent || !element->bkSet ? "transparent" : cssColor(element->bkColor);
        css += "; background-image: " + (element->images[0] ? cssUrl(element->images[0]) : std::string("none")) + ";";
        css += " background-size: 100% 100%; background-repeat: no-repeat; box-shadow: none; border-radius: 0;";
        css += element->border ? " border: 1px solid " + cssColor(element->borderColor) + ";" : " border: none;";
    }
    css += " }\n";
    // Images 1 to 3 become the hover, pressed and disabled rules. Index 0 is the base background
    // above.
    static const char* const kStates[] = {nullptr, ":hover", ":active", ":disabled"};
    for (int state = 1; state < 4; ++state) {
        if (element->images[state]) css += id + kStates[state] + " { background-image: " + cssUrl(element->images[state]) + "; }\n";
    }
    gtk_css_provider_load_from_data(element->css, css.c_str(), -1, nullptr);
    // Once a normal image exists, a caption button's placeholder glyph is dropped for good and the
    // label emptied, so only the image shows.
    if (!element->placeholder.empty() && element->images[0]) {
        element->placeholder.clear();
        gtk_button_set_label(GTK_BUTTON(element->widget), "");
    }
}

void freeElement(HELE element) {
    // Called again for the same element (for example from "destroy" during the unref below), it
    // returns at once because the record is no longer live.
    if (!isLive(element)) return;
    removeLive(element);
    if (element->frameTimer) g_source_remove(element->frameTimer);
    if (element->followTimer) g_source_remove(element->followTimer);
    if (element->frame) g_object_unref(element->frame);
    if (element->animation) g_object_unref(element->animation);
    if (element->css) g_object_unref(element->css);
    if (isLive(element->window)) {
        auto& list = element->window->elements;
        list.erase(std::remove(list.begin(), list.end(), element), list.end());
        // Clearing the anchor means the next radio button placed in this window starts a new
        // group.
        if (element->window->firstRadio == element->widget) element->window->firstRadio = nullptr;
    }
    // Drops the record's reference. If no container holds the widget, it is destroyed now.
    g_object_unref(element->widget);
    g_idle_add(freeElementLater, element);
}

// Redraws the element's look after a change of style.
void refresh(HELE element) {
    if (isButton(element)) restyleButton(element);
    gtk_widget_queue_draw(element->widget);
}

}  // namespace platform::toolkit::detail

using namespace platform::toolkit::detail;

// Needs a result, so it uses invoke. A parent handle that is given but gone yields null; a null
// parent gives an unplaced element.
HELE XEle_Create(int x, int y, int cx, int cy, HWINDOW hParent) {
    return invoke([=]() -> HELE {
        if (hParent && !isLive(hParent)) return nullptr;
        return createElement(ElementKind::Plain, x, y, cx, cy, hParent, "");
    });
}

// Like the other setters it only queues the change and returns. The handle is tested when the call
// runs on the UI thread, so a handle freed meanwhile is ignored.
void XEle_ShowEle(HELE hEle, bool bShow) {
    post([=] {
        if (isLive(hEle)) gtk_widget_set_visible(hEle->widget, bShow);
    });
}

void XEle_EnableEle(HELE hEle, bool bEnable) {
    post([=] {
        if (isLive(hEle)) gtk_widget_set_sensitive(hEle->widget, bEnable);
    });
}

void XEle_RedrawEle(HELE hEle, bool bImmediately) {
    post([=] {
        if (!isLive(hEle)) return;
        gtk_widget_queue_draw(hEle->widget);
        // Draws at once only when realized, since an unrealized widget has no GdkWindow to update.
        if (bImmediately && gtk_widget_get_realized(hEle->widget)) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gdk_window_process_updates(gtk_widget_get_window(hEle->widget), TRUE);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
    });
}

bool XEle_GetRect(HELE hEle, XcRect* pRect) {
    // The pointer is tested on the caller's thread. invoke blocks until the rectangle is copied.
    if (!pRect) return false;
    return invoke([=] {
        if (!isLive(hEle)) return false;
        *pRect = hEle->rect;
        return true;
    });
}

void XEle_SetRect(HELE hEle, const XcRect* pRect) {
    if (!pRect) return;
    // The rectangle is copied before posting, because the caller's pointer need not outlive the
    // queued call.
    const XcRect rect = *pRect;
    post([=] {
        if (!isLive(hEle)) return;
        hEle->rect = rect;
        gtk_widget_set_size_request(hEle->widget, std::max(0, rect.right - rect.left), std::max(0, rect.bottom - rect.top));
        // Only a parent that is a GtkFixed is asked to move the widget; the size request applies
        // in every case.
        if (GtkWidget* container = gtk_widget_get_parent(hEle->widget))
            if (GTK_IS_FIXED(container)) gtk_fixed_move(GTK_FIXED(container), hEle->widget, rect.left, rect.top);
    });
}

HWINDOW XEle_GetHWindow(HELE hEle) {
    // Null when the element or its window is gone.
    return invoke([=]() -> HWINDOW { return isLive(hEle) && isLive(hEle->window) ? hEle->window : nullptr; });
}

void XEle_SetUserData(HELE hEle, void* pData) {
    post([=] {
        if (isLive(hEle)) hEle->userData = pData;
    });
}

void* XEle_GetUserData(HELE hEle) {
    return invoke([=]() -> void* { return isLive(hEle) ? hEle->userData : nullptr; });
}

void XEle_SetBkColor(HELE hEle, XcColor color) {
    post([=] {
        if (!isLive(hEle)) return;
        hEle->bkColor = color;
        // Setting a colour also cancels transparency and marks the colour as set, so a plain
        // button takes this colour instead of the theme's.
        hEle->bkSet = true;
        hEle->bkTransparent = false;
        refresh(hEle);
    });
}

void XEle_SetBkTransparent(HELE hEle, bool bTransparent) {
    post([=] {
        if (!isLive(hEle)) return;
        hEle->bkTransparent = bTransparent;
        refresh(hEle);
    });
}

void XEle_EnableBorder(HELE hEle, bool bEnable) {
    post([=] {
        if (!isLive(hEle)) return;
        hEle->border = bEnable;
        refresh(hEle);
    });
}

void XEle_SetBorderColor(HELE hEle, XcColor color) {
    post([=] {
        if (!isLive(hEle)) return;
        hEle->borderColor = color;
        refresh(hEle);
    });
}

void XEle_SetTextColor(HELE hEle, XcColor color) {
    post([=] {
        if (!isLive(hEle)) return;
        hEle->textColor = color;
        refresh(hEle);
    });
}

void XEle_SetFont(HELE hEle, HFONTX hFont) {
    if (!hFont) return;
    // Only the font's size is used, and it is read on the caller's thread.
    const int size = hFont->size;
    post([=] {
        if (!isLive(hEle)) return;
        hEle->fontSize = size;
        refresh(hEle);
    });
}

void XEle_EnableFocus(HELE hEle, bool bEnable) {
    post([=] {
        if (isLive(hEle)) gtk_widget_set_can_focus(hEle->widget, bEnable);
    });
}

void XEle_EnableMouseThrough(HELE hEle, bool bEnable) {
    post([=] {
        if (!isLive(hEle)) return;
        hEle->mouseThrough = bEnable;
        // An unrealized widget gets the setting later from its "realize" handler.
        if (gtk_widget_get_realized(hEle->widget)) applyMouseThrough(hEle->widget, hEle);
    });
}

void XEle_EnableToolTips(HELE hEle, bool bEnable) {
    post([=] {
        if (isLive(hEle)) gtk_widget_set_has_tooltip(hEle->widget, bEnable);
    });
}

void XEle_SetCapture(HELE) {}
void XEle_ReleaseCapture(HELE) {}

// Handlers are appended and run in registration order. Registering the same one twice runs it
// twice.
void XEle_RegisterEvent(HELE hEle, int type, XEventHandler handler) {
    post([=] {
        if (isLive(hEle)) hEle->events[type].push_back(handler);
    });
}

void XEle_RegisterMessage(HELE hEle, int message, XEleMessageHandler handler) {
    post([=] {
        if (isLive(hEle)) hEle->messages[message].push_back(handler);
    });
}

namespace platform::toolkit {

std::wstring elementText(HELE hEle) {
    // The text is copied on the UI thread and converted to wide characters on the caller's thread.
    const std::string text = detail::invoke([=] { return detail::isLive(hEle) ? hEle->text : std::string(); });
    return utf8ToWide(text);
}

bool elementShown(HELE hEle) {
    return detail::invoke([=] { return detail::isLive(hEle) && gtk_widget_get_visible(hEle->widget); });
}

bool elementEnabled(HELE hEle) {
    return detail::invoke([=] { return detail::isLive(hEle) && gtk_widget_get_sensitive(hEle->widget); });
}

HIMAGE buttonImage(HELE hEle, int state) {
    // A state outside 0 to 3 gives null before the array is touched.
    if (state < 0 || state > 3) return nullptr;
    return detail::invoke([=]() -> HIMAGE { return detail::isLive(hEle) ? hEle->images[state] : nullptr; });
}

}  // namespace platform::toolkit
