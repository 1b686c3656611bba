#include "start_up_windows.h"

#include <gtk/gtk.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/splash.h>

#include <algorithm>

#include "command_line.h"
#include "document_frame.h"
#include "main_frame.h"
#include "operation_chooser.h"
#include "operation_hooks.h"
#include "ostrova.h"
#include "start_up.h"
#include "text_conversion.h"
#include "update_dialog.h"
#include "usage_box.h"

namespace desktop {
namespace {

// GTK sizes its file choosers for a large screen (1096x822 on a 768-line
// one) and, with no window manager, nothing brings them back: once one is
// mapped it is made to fit the work area of its screen.
gboolean fitChooserOnScreen(gpointer data) {
    GtkWindow* window = GTK_WINDOW(data);
    if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window))) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(shown), shown), &area);
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        if (area.width > 0 && area.height > 0 && (width > area.width || height > area.height)) {
            width = std::min(width, area.width);
            height = std::min(height, area.height);
            gtk_window_resize(window, width, height);
            gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
        }
    }
    g_object_unref(window);
    return G_SOURCE_REMOVE;
}

// GTK names a message box after its kind ("Error"); a screen reader reads
// its caption instead, as the eye does.
void nameAfterTitle(GtkWindow* window) {
    const gchar* title = gtk_window_get_title(window);
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(window));
    if (title != nullptr && *title != '\0' && accessible != nullptr) atk_object_set_name(accessible, title);
}

gboolean noteMappedWindow(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (object != nullptr && GTK_IS_FILE_CHOOSER_DIALOG(object)) g_idle_add(fitChooserOnScreen, g_object_ref(object));
    if (object != nullptr && GTK_IS_MESSAGE_DIALOG(object)) nameAfterTitle(GTK_WINDOW(object));
    return TRUE;
}

// Installed once GTK is up (the main window is made, or the command line
// runs), before any chooser or message box can be shown.
void watchMappedWindows() {
    static bool hooked = false;
    if (hooked) return;
    hooked = true;
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, noteMappedWindow, nullptr, nullptr);
}

}  // namespace

void ShowMainWindow(frmMain* frame) {
    watchMappedWindows();
    // Without a window manager nothing maximises the window: it takes the
    // screen's work area itself, and never more.
    frame->SetSize(wxDisplay(frame).GetClientArea());
    frame->Show();
    frame->Maximize(true);
    frame->TileDocuments();
    frame->Refresh();
    frame->Update();
}

void installStartUpWindows() {
    StartUpHooks& hooks = startUpHooks();
    installDocumentFrames();
    hooks.makeMainFrame = [] {
        watchMappedWindows();
        return new frmMain(nullptr);
    };
    hooks.makeSplash = [](const wxString& picture) -> wxWindow* {
        wxImage image;
        if (!image.LoadFile(picture, wxBITMAP_TYPE_PNG)) return nullptr;
        return new wxSplashScreen(wxBitmap(image), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 6000, nullptr,
                                  wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    };
    hooks.showMainFrame = ShowMainWindow;
    hooks.showUpdateDialog = [] {
        frmUpdate dialog(nullptr);
        return dialog.ShowModal();
    };
    hooks.commandLine = [](const wxArrayString& arguments) {
        watchMappedWindows();
        return RunCommandLine(arguments);
    };
    hooks.showUsage = ShowUsageBox;
    OperationHooks& operations = operationHooks();
    operations.mainWindow = []() -> wxWindow* { return app().GetMainFrame(); };
    operations.chooseOperation = [](wxWindow* frame, const wxArrayString& files) {
        // The main window as its parent in a first instance, none in a later one.
        frmContext* chooser = new frmContext(dynamic_cast<frmMain*>(frame), files);
        const int result = chooser->ShowModal();
        chooser->Destroy();
        return result;
    };
    hooks.handoverReceiver = [](frmMain* frame) -> HandoverReceiver* { return frame; };
}

}  // namespace desktop
