// The GNOME Files module: one menu provider that offers the context-menu
// handler's submenu (shellext/core) for a selection of local files and runs
// its commands. GNOME Files 43 is a GTK 4 process: the module links GLib and
// libnautilus-extension only, and no C++ exception may reach GLib.
#include <gio/gio.h>
#include <gmodule.h>
// The header declares the module's entry points without C linkage.
extern "C" {
#include <nautilus-extension.h>
}

#include <memory>
#include <string>

#include "pennotexension.h"
#include "spawn_program.h"

namespace {

using shellext::CPennotexension;

// Set when registerProvider runs. nautilus_module_list_types reports no type while it is still 0.
GType providerType = 0;

// The instance and class structs hold only their GObject parents. The provider keeps no state, and
// each get_file_items call builds its own handler.
struct PennotexProvider {
    GObject parent;
};
struct PennotexProviderClass {
    GObjectClass parent;
};

// GTK's access key mark is "_" where the menu table has "&".
std::string gtkLabel(const std::string& text) {
    std::string label;
    // An existing underscore is doubled so GTK shows it as text. For example, "&Firma" becomes
    // "_Firma" and "b_c" becomes "b__c".
    for (const char c : text) {
        if (c == '&')
            label += '_';
        else if (c == '_')
            label += "__";
        else
            label += c;
    }
    return label;
}

// Every selected item must be a local file, not a folder, whose path a
// selection list can carry; else the menu offers nothing.
bool selectedPaths(GList* files, shellext::FileDrop* drop) {
    // A remote location such as an sftp one has no local path, so g_file_get_path gives null and
    // the whole selection is declined. An empty selection also yields false.
    for (GList* l = files; l != nullptr; l = l->next) {
        NautilusFileInfo* file = NAUTILUS_FILE_INFO(l->data);
        if (nautilus_file_info_is_directory(file)) return false;
        GFile* location = nautilus_file_info_get_location(file);
        if (location == nullptr) return false;
        gchar* path = g_file_get_path(location);
        // The location is released before the path is checked, so neither return below leaks it.
        g_object_unref(location);
        if (path == nullptr) return false;
        drop->paths.emplace_back(path);
        g_free(path);
    }
    return !drop->paths.empty();
}

using SharedHandler = std::shared_ptr<CPennotexension>;

// Destroy notify for an item's own copy of the shared_ptr. Deleting the copy drops that item's
// share, and the handler goes with the last item.
void releaseHandler(gpointer data) { delete static_cast<SharedHandler*>(data); }

constexpr const char* kHandlerKey = "pennotex-handler";
constexpr const char* kCommandKey = "pennotex-command";

// Runs from a GLib signal, so every exception is swallowed here. verbIsText stays false, so the
// stored number is taken as a command id.
void onActivate(NautilusMenuItem* item, gpointer) {
    try {
        auto* handler = static_cast<SharedHandler*>(g_object_get_data(G_OBJECT(item), kHandlerKey));
        if (handler == nullptr) return;
        shellext::CommandInfo command;
        command.id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kCommandKey));
        (*handler)->InvokeCommand(command);
    } catch (...) {
    }
}

// If the help text cannot be fetched, the tooltip is left empty and the item is still built.
// GetCommandString copies at most size - 1 characters into these 256.
NautilusMenuItem* commandItem(const SharedHandler& handler, const shellext::MenuItem& entry) {
    char tip[256];
    if (handler->GetCommandString(entry.id, shellext::kHelpTextNarrow, tip, sizeof tip) != shellext::Status::Ok)
        tip[0] = '\0';
    // Names follow the command ids, so ids 0 to 3 give Pennotex::Command0 to Pennotex::Command3.
    const std::string name = "Pennotex::Command" + std::to_string(entry.id);
    NautilusMenuItem* item = nautilus_menu_item_new(name.c_str(), gtkLabel(entry.text).c_str(), tip, nullptr);
    // Each item holds its own heap copy of the shared_ptr, so the handler and its paths live as
    // long as any item that can still be activated.
    g_object_set_data_full(G_OBJECT(item), kHandlerKey, new SharedHandler(handler), releaseHandler);
    g_object_set_data(G_OBJECT(item), kCommandKey, GUINT_TO_POINTER(entry.id));
    g_signal_connect(item, "activate", G_CALLBACK(onActivate), nullptr);
    return item;
}

// Drives the handler as a shell would: Initialize with the paths, then QueryContextMenu into an
// empty menu with ids from 0. Anything other than exactly one top entry gives no items.
GList* fileItems(GList* files) {
    shellext::FileDrop drop;
    if (!selectedPaths(files, &drop)) return nullptr;
    auto handler = std::make_shared<CPennotexension>(shellext::spawnProgram);
    if (handler->Initialize(&drop) != shellext::Status::Ok) return nullptr;
    shellext::Menu menu;
    if (handler->QueryContextMenu(menu, 0, 0, 0xFFFF, 0).status != shellext::Status::Ok || menu.size() != 1)
        return nullptr;

    NautilusMenu* submenu = nautilus_menu_new();
    for (const auto& entry : menu.front().submenu) nautilus_menu_append_item(submenu, commandItem(handler, entry));
    NautilusMenuItem* top = nautilus_menu_item_new("Pennotex::Menu", menu.front().text.c_str(), nullptr, nullptr);
    nautilus_menu_item_set_submenu(top, submenu);
    return g_list_append(nullptr, top);
}

// No exception may reach GLib, so a throw ends as an empty item list.
GList* getFileItems(NautilusMenuProvider*, GList* files) {
    try {
        return fileItems(files);
    } catch (...) {
        return nullptr;
    }
}

void initMenuProvider(gpointer iface, gpointer) {
    auto* provider = static_cast<NautilusMenuProviderInterface*>(iface);
    provider->get_file_items = getFileItems;
}

void classInit(gpointer, gpointer) {}
void instanceInit(GTypeInstance*, gpointer) {}

// Registers the provider type on the module and attaches the menu provider interface. The
// GTypeInfo gives only the two struct sizes and the empty init functions.
void registerProvider(GTypeModule* module) {
    const GTypeInfo info = {
        sizeof(PennotexProviderClass), nullptr, nullptr,      classInit, nullptr, nullptr,
        sizeof(PennotexProvider),      0,       instanceInit, nullptr,
    };
    providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "PennotexMenuProvider", &info, GTypeFlags(0));
    const GInterfaceInfo menuProvider = {initMenuProvider, nullptr, nullptr};
    g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
    try {
        registerProvider(module);
    } catch (...) {
    }
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

// Reports the provider type once it has been registered, and none before.
G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* num_types) {
    *types = &providerType;
    *num_types = providerType != 0 ? 1 : 0;
}
}
