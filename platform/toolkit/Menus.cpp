// Pop-up menus: items with ids, chosen items reported to the owner window's handlers.
#include "platform/toolkit/Internal.h"

// menu holds the GtkMenu with the reference sunk in XMenu_Create. owner stays null until
// XMenu_Popup succeeds, and onActivate reads it when an item is chosen.
struct XcMenu {
    GtkWidget* menu = nullptr;
    HWINDOW owner = nullptr;
};

using namespace platform::toolkit::detail;

namespace {

// Carries the owner and item id from onActivate to runChoice. onActivate allocates it on the heap
// and runChoice deletes it.
struct Choice {
    HWINDOW owner;
    int id;
};

// The owner's handlers run after the menu has closed and let its grab go.
gboolean runChoice(gpointer data) {
    auto* choice = static_cast<Choice*>(data);
    // The owner may close between the click and this idle run, so it is checked for liveness
    // first.
    if (isLive(choice->owner)) runWindowMessage(choice->owner, XWM_MENUSELECT, static_cast<std::uintptr_t>(choice->id), 0);
    delete choice;
    return G_SOURCE_REMOVE;
}

void onActivate(GtkMenuItem* item, gpointer data) {
    auto* menu = static_cast<HMENUX>(data);
    // The id was stored under "xc-id" by XMenu_AddItem. An item without it yields 0.
    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "xc-id"));
    g_idle_add(runChoice, new Choice{menu->owner, id});
}

// removeLive comes first, so calls still queued for this handle find it dead. The unref drops the
// reference taken in XMenu_Create. It runs from an idle after deactivate, or directly from
// XMenu_Popup.
gboolean freeMenu(gpointer data) {
    auto* menu = static_cast<HMENUX>(data);
    removeLive(menu);
    gtk_widget_destroy(menu->menu);
    g_object_unref(menu->menu);
    delete menu;
    return G_SOURCE_REMOVE;
}

// Freeing waits for an idle, so the menu is not destroyed inside its own signal emission.
void onDeactivate(GtkMenuShell*, gpointer data) { g_idle_add(freeMenu, data); }

}  // namespace

HMENUX XMenu_Create() {
    return invoke([] {
        auto* menu = new XcMenu;
        menu->menu = gtk_menu_new();
        // Sinking the floating reference keeps the menu alive until freeMenu unrefs it.
        g_object_ref_sink(menu->menu);
        addLive(menu);
        return menu;
    });
}

void XMenu_AddItem(HMENUX hMenu, int id, const wchar_t* pText, int, int) {
    // The text is converted on the caller's thread, so pText need not outlive the call. The last
    // two arguments are ignored.
    const std::string text = toUtf8(pText);
    post([=] {
        if (!isLive(hMenu)) return;
        GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
        g_object_set_data(G_OBJECT(item), "xc-id", GINT_TO_POINTER(id));
        // hMenu is the handler's data; its owner is read only when the item is activated.
        g_signal_connect(item, "activate", G_CALLBACK(onActivate), hMenu);
        gtk_menu_shell_append(GTK_MENU_SHELL(hMenu->menu), item);
        gtk_widget_show(item);
    });
}

bool XMenu_Popup(HMENUX hMenu, platform::WindowHandle hWndOwner, int x, int y, HELE, int) {
    return invoke([=] {
        if (!isLive(hMenu)) return false;
        HWINDOW owner = platform::toolkit::windowFromHandle(hWndOwner);
        // An unknown handle, a child window or an unrealized widget frees the menu at once. No
        // deactivate could come to free it later.
        if (!owner || owner->child || !gtk_widget_get_realized(owner->gtk)) {
            freeMenu(hMenu);
            return false;
        }
        hMenu->owner = owner;
        gtk_menu_attach_to_widget(GTK_MENU(hMenu->menu), owner->gtk, nullptr);
        // deactivate is connected only once the popup goes ahead, so each shown menu frees itself
        // when it closes.
        g_signal_connect(hMenu->menu, "deactivate", G_CALLBACK(onDeactivate), hMenu);
        GdkWindow* window = gtk_widget_get_window(owner->gtk);
        int originX = 0, originY = 0;
        gdk_window_get_origin(window, &originX, &originY);
        // Screen point to window coordinates: x 500 with origin 300 gives 200. The 1x1 rectangle
        // anchors the menu's top-left there.
        const GdkRectangle at{x - originX, y - originY, 1, 1};
        // The event being handled (the button release that asked for the menu) lets the
        // menu take its grab.
        GdkEvent* trigger = gtk_get_current_event();
        gtk_menu_popup_at_rect(GTK_MENU(hMenu->menu), window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                               trigger);
        // The current event is a copy that must be freed; it is null when no event is being
        // handled.
        if (trigger) gdk_event_free(trigger);
        return true;
    });
}
