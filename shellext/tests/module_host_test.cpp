// The GNOME Files module loaded the way GNOME Files loads it, without
// GNOME Files or a display: a GTypeModule opens the module and calls its
// entry points, and file objects of the test's own stand for the selection.
#include <gmodule.h>
#include <gtest/gtest.h>
#include <nautilus-extension.h>

#include <string>
#include <vector>

#include "recording_program.h"

#ifndef PENNOTEX_MODULE
#error "PENNOTEX_MODULE must name the module under test"
#endif

namespace {

// The host's type module.
struct HostModule {
    // parent comes first, so the struct can be cast from GTypeModule. library keeps the opened
    // module so the fixture can look up further symbols.
    GTypeModule parent;
    GModule* library;
};
struct HostModuleClass {
    GTypeModuleClass parent;
};

using ModuleEntry = void (*)(GTypeModule*);
using ModuleTypes = void (*)(const GType**, int*);

// Load handler called through g_type_module_use. It opens the module named by PENNOTEX_MODULE and
// runs nautilus_module_initialize on this type module.
gboolean hostLoad(GTypeModule* module) {
    auto* host = reinterpret_cast<HostModule*>(module);
    // BIND_LOCAL keeps the module's symbols out of the global namespace, so its entry points are
    // reached only through g_module_symbol.
    host->library = g_module_open(PENNOTEX_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (host->library == nullptr) {
        ADD_FAILURE() << g_module_error();
        return FALSE;
    }
    gpointer initialize = nullptr;
    if (!g_module_symbol(host->library, "nautilus_module_initialize", &initialize)) return FALSE;
    reinterpret_cast<ModuleEntry>(initialize)(module);
    return TRUE;
}

// Nothing is closed, so the library and the types it registered stay valid for every case.
void hostUnload(GTypeModule*) {}

void hostClassInit(gpointer klass, gpointer) {
    auto* moduleClass = static_cast<GTypeModuleClass*>(klass);
    moduleClass->load = hostLoad;
    moduleClass->unload = hostUnload;
}

// The static local registers the host type once per process, whichever test asks first.
GType hostModuleType() {
    static GType type = g_type_register_static_simple(G_TYPE_TYPE_MODULE, "PennotexTestHost", sizeof(HostModuleClass),
                                                      hostClassInit, sizeof(HostModule), nullptr, GTypeFlags(0));
    return type;
}

// A selected item: a location and whether it is a folder.
struct TestFile {
    // parent comes first, so one pointer can be cast between GObject, NautilusFileInfo and
    // TestFile.
    GObject parent;
    GFile* location;
    gboolean directory;
};
struct TestFileClass {
    GObjectClass parent;
};

// The interface returns a new reference, so one is added. selectedPaths drops it after use.
GFile* testGetLocation(NautilusFileInfo* info) {
    return G_FILE(g_object_ref(reinterpret_cast<TestFile*>(info)->location));
}
gboolean testIsDirectory(NautilusFileInfo* info) { return reinterpret_cast<TestFile*>(info)->directory; }
char* testGetUriScheme(NautilusFileInfo* info) {
    return g_file_get_uri_scheme(reinterpret_cast<TestFile*>(info)->location);
}
char* testGetUri(NautilusFileInfo* info) { return g_file_get_uri(reinterpret_cast<TestFile*>(info)->location); }

// Only these four interface functions are filled in. The module calls get_location and
// is_directory.
void testFileInfoInit(gpointer iface, gpointer) {
    auto* info = static_cast<NautilusFileInfoInterface*>(iface);
    info->get_location = testGetLocation;
    info->is_directory = testIsDirectory;
    info->get_uri_scheme = testGetUriScheme;
    info->get_uri = testGetUri;
}

// Releases the location the object took over in testFile, then chains to GObject's own finalize.
void testFileFinalize(GObject* object) {
    g_object_unref(reinterpret_cast<TestFile*>(object)->location);
    G_OBJECT_CLASS(g_type_class_peek(G_TYPE_OBJECT))->finalize(object);
}

void testFileClassInit(gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = testFileFinalize; }

GType testFileType() {
    static GType type = [] {
        const GType t = g_type_register_static_simple(G_TYPE_OBJECT, "PennotexTestFile", sizeof(TestFileClass),
                                                      testFileClassInit, sizeof(TestFile), nullptr, GTypeFlags(0));
        const GInterfaceInfo info = {testFileInfoInit, nullptr, nullptr};
        g_type_add_interface_static(t, NAUTILUS_TYPE_FILE_INFO, &info);
        return t;
    }();
    return type;
}

// Takes over the caller's reference to location. The fields are set only after g_object_new, so
// the file is complete only when this returns.
GObject* testFile(GFile* location, bool directory) {
    auto* file = reinterpret_cast<TestFile*>(g_object_new(testFileType(), nullptr));
    file->location = location;
    file->directory = directory;
    return G_OBJECT(file);
}

// A menu item read back through its properties, with any submenu described the same way.
struct Item {
    std::string name, label, tip;
    std::vector<Item> submenu;
    NautilusMenuItem* object = nullptr;  // borrowed from the list that holds it
};

// g_object_get hands out a copy that must be freed. A null property becomes an empty string.
std::string stringProperty(GObject* object, const char* name) {
    gchar* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    std::string text = value != nullptr ? value : "";
    g_free(value);
    return text;
}

class ModuleHostTest : public ::testing::Test {
protected:
    // Runs once for the suite. Loading the module registers its provider type, which must be the
    // only listed type and must be a menu provider. Then one provider object serves every case.
    static void SetUpTestSuite() {
        module_ = G_TYPE_MODULE(g_object_new(hostModuleType(), nullptr));
        ASSERT_TRUE(g_type_module_use(module_));
        gpointer listTypes = nullptr;
        ASSERT_TRUE(
            g_module_symbol(reinterpret_cast<HostModule*>(module_)->library, "nautilus_module_list_types", &listTypes));
        const GType* types = nullptr;
        int count = 0;
        reinterpret_cast<ModuleTypes>(listTypes)(&types, &count);
        ASSERT_EQ(count, 1);
        ASSERT_TRUE(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
        provider_ = NAUTILUS_MENU_PROVIDER(g_object_new(types[0], nullptr));
    }

    // Frees every item list gathered in held_, and the references they hold, once the case no
    // longer uses the borrowed item pointers.
    void TearDown() override {
        for (GList* l = held_; l != nullptr; l = l->next)
            g_list_free_full(static_cast<GList*>(l->data), g_object_unref);
        g_list_free(held_);
    }

    // The provider's items for the selection (the test's files are handed
    // over and released).
    std::vector<Item> itemsFor(const std::vector<GObject*>& files) {
        // The files are appended in selection order, and the module receives them as its GList of
        // NautilusFileInfo.
        GList* list = nullptr;
        for (GObject* file : files) list = g_list_append(list, file);
        GList* items = nautilus_menu_provider_get_file_items(provider_, list);
        // The provider is done with the selection once get_file_items returns, so the test's
        // references are dropped at once.
        g_list_free_full(list, g_object_unref);
        // Kept in held_ rather than freed here, so Item::object stays valid for activation until
        // TearDown.
        held_ = g_list_prepend(held_, items);
        return describe(items);
    }

    std::vector<Item> describe(GList* items) {
        std::vector<Item> described;
        for (GList* l = items; l != nullptr; l = l->next) {
            Item item;
            item.object = NAUTILUS_MENU_ITEM(l->data);
            item.name = stringProperty(G_OBJECT(l->data), "name");
            item.label = stringProperty(G_OBJECT(l->data), "label");
            item.tip = stringProperty(G_OBJECT(l->data), "tip");
            NautilusMenu* menu = nullptr;
            // The menu property returns a reference, which is dropped after its items are listed.
            // The item list itself is kept in held_.
            g_object_get(l->data, "menu", &menu, nullptr);
            if (menu != nullptr) {
                GList* sub = nautilus_menu_get_items(menu);
                held_ = g_list_prepend(held_, sub);
                item.submenu = describe(sub);
                g_object_unref(menu);
            }
            described.push_back(item);
        }
        return described;
    }

    // Paths sit under the recording installation's root, whose bin folder is where the run is
    // expected to start.
    GObject* localFile(const std::string& name, bool directory = false) {
        return testFile(g_file_new_for_path((install_.root() + name).c_str()), directory);
    }

    static GTypeModule* module_;
    static NautilusMenuProvider* provider_;
    shellext_test::RecordingInstallation install_;
    GList* held_ = nullptr;
};

GTypeModule* ModuleHostTest::module_ = nullptr;
NautilusMenuProvider* ModuleHostTest::provider_ = nullptr;

TEST_F(ModuleHostTest, LocalFilesGetTheSubmenuWithTheFourCommands) {
    const auto items = itemsFor({localFile("a.pdf"), localFile("b_c.txt")});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "Pennotex::Menu");
    EXPECT_EQ(items[0].label, "Firma Digitale");
    struct Expected {
        const char* name;
        const char* label;
        const char* tip;
    };
    // Labels show the access key mark turned from & into _. Names follow the command ids in table
    // order.
    const Expected commands[] = {
        {"Pennotex::Command0", "_Firma", "Firma file"},
        {"Pennotex::Command1", "_Marca", "Marca"},
        {"Pennotex::Command2", "M_arca e Firma", "Marca e firma"},
        {"Pennotex::Command3", "_Verifica", "Verifica file"},
    };
    ASSERT_EQ(items[0].submenu.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(commands[i].name);
        EXPECT_EQ(items[0].submenu[i].name, commands[i].name);
        EXPECT_EQ(items[0].submenu[i].label, commands[i].label);
        EXPECT_EQ(items[0].submenu[i].tip, commands[i].tip);
        EXPECT_TRUE(items[0].submenu[i].submenu.empty());
    }
}

TEST_F(ModuleHostTest, NoItemsUnlessEveryItemIsALocalFileAListCanCarry) {
    struct Case {
        const char* name;
        std::vector<GObject*> files;
    };
    // Each case must give no items at all, not a shorter menu. The line-end and non-UTF-8 names
    // pass selectedPaths and are refused by the handler's Initialize.
    const Case cases[] = {
        {"nothing selected", {}},
        {"a folder", {localFile("folder", true)}},
        {"a file and a folder", {localFile("a.pdf"), localFile("folder", true)}},
        {"a file not on this machine", {testFile(g_file_new_for_uri("sftp://host/home/u/a.pdf"), false)}},
        {"a file and a remote one", {localFile("a.pdf"), testFile(g_file_new_for_uri("sftp://host/b.pdf"), false)}},
        {"a name with a line end", {localFile("a\n.pdf")}},
        {"a name not UTF-8", {localFile("a\xe8.pdf")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(itemsFor(c.files).empty());
    }
}

TEST_F(ModuleHostTest, ActivatingACommandStartsTheProgramOnTheSelectionsList) {
    struct Case {
        std::size_t command;
        std::vector<std::string> options;
    };
    // Command 1 carries the option -mtm. Command 3 has no option, so the list path follows the
    // program path directly.
    const Case cases[] = {{1, {"-mtm"}}, {3, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto items = itemsFor({localFile("a.pdf"), localFile("fattura_\xc3\xa8.pdf")});
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(items[0].submenu.size(), 4u);
        // The program starts asynchronously, so the test waits for the recorded run rather than
        // checking at once.
        nautilus_menu_item_activate(items[0].submenu[c.command].object);
        shellext_test::RecordedRun run;
        ASSERT_TRUE(install_.waitForRun(&run));
        // Exactly one list must exist, and it must be the last argument. Its content is each
        // selected path with CR LF, in selection order.
        const auto lists = install_.lists();
        ASSERT_EQ(lists.size(), 1u);
        std::vector<std::string> argv = {install_.root() + "bin/Vellumark"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(lists.front());
        EXPECT_EQ(run.argv, argv);
        EXPECT_EQ(run.folder, install_.root() + "bin");
        EXPECT_EQ(run.list, install_.root() + "a.pdf\r\n" + install_.root() + "fattura_\xc3\xa8.pdf\r\n");
        // The list is removed here so that the next round again finds exactly one.
        std::remove(lists.front().c_str());
    }
}

}  // namespace
