// Accessible objects for drawn parts through ATK. GTK picks the type of a
// widget's accessible by widget class, and every toolkit window is of one
// class: the window's own accessible is made an instance of a type derived
// from its own (the same layout) that lists the parts after the widget's
// children.
#include "drawn_parts.h"

#include <gtk/gtk.h>
#include <wx/app.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace desktop {
// Named, not anonymous: the names stay apart from the other sources of the
// target in a unity build.
namespace drawn_parts_atk {

AtkRole atkRoleOf(DrawnPart::Role role) {
    switch (role) {
        case DrawnPart::Role::TabList:
            return ATK_ROLE_PAGE_TAB_LIST;
        case DrawnPart::Role::Tab:
            return ATK_ROLE_PAGE_TAB;
        case DrawnPart::Role::Button:
            return ATK_ROLE_PUSH_BUTTON;
        case DrawnPart::Role::List:
            return ATK_ROLE_LIST;
        case DrawnPart::Role::ListItem:
            return ATK_ROLE_LIST_ITEM;
    }
    return ATK_ROLE_UNKNOWN;
}

// The objects of one list of parts, kept from one reading to the next: the
// bridge knows an object by its address. Each child holds a reference to its
// parent, so they are let go of by clear(), never by their parent's end.
class PartObjects {
public:
    // first: the index of the first part among parent's children. The
    // bridge is told which objects came, went or changed state: it keeps
    // what it has read.
    void sync(AtkObject* parent, const std::vector<DrawnPart>& parts, int first);
    void clear(AtkObject* parent, int first);
    int count() const { return static_cast<int>(objects_.size()); }
    AtkObject* at(int i) const { return objects_[static_cast<size_t>(i)]; }

private:
    void dropLast(AtkObject* parent, int first);

    std::vector<AtkObject*> objects_;
};

struct PartState {
    int index = 0;
    bool showing = true, selected = false, selectable = false;
    std::function<void()> click;
    PartObjects parts;
};

struct DrawnPartObject {
    AtkObject base;
    PartState* state;
};

gpointer partParentClass = nullptr;

PartState& stateOf(AtkObject* object) { return *reinterpret_cast<DrawnPartObject*>(object)->state; }

gint partChildCount(AtkObject* object) { return stateOf(object).parts.count(); }

AtkObject* partChild(AtkObject* object, gint i) {
    const PartObjects& parts = stateOf(object).parts;
    return i < 0 || i >= parts.count() ? nullptr : ATK_OBJECT(g_object_ref(parts.at(i)));
}

gint partIndex(AtkObject* object) { return stateOf(object).index; }

AtkStateSet* partStates(AtkObject* object) {
    AtkStateSet* set = ATK_OBJECT_CLASS(partParentClass)->ref_state_set(object);
    const PartState& state = stateOf(object);
    for (AtkStateType always : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE})
        atk_state_set_add_state(set, always);
    if (state.showing) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (state.selectable) atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (state.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
    return set;
}

void partFinalize(GObject* object) {
    delete reinterpret_cast<DrawnPartObject*>(object)->state;
    G_OBJECT_CLASS(partParentClass)->finalize(object);
}

gint partActionCount(AtkAction* action) { return stateOf(ATK_OBJECT(action)).click ? 1 : 0; }

const gchar* partActionName(AtkAction* action, gint i) {
    return i == 0 && stateOf(ATK_OBJECT(action)).click ? "click" : nullptr;
}

gboolean partDoAction(AtkAction* action, gint i) {
    const PartState& state = stateOf(ATK_OBJECT(action));
    if (i != 0 || !state.click || wxTheApp == nullptr) return FALSE;
    // Not inside the bridge's call: the click may destroy the window, and
    // with it this object.
    wxTheApp->CallAfter(state.click);
    return TRUE;
}

void partActionInit(gpointer iface, gpointer) {
    auto* action = static_cast<AtkActionIface*>(iface);
    action->get_n_actions = partActionCount;
    action->get_name = partActionName;
    action->do_action = partDoAction;
}

void partInit(GTypeInstance* instance, gpointer) {
    reinterpret_cast<DrawnPartObject*>(instance)->state = new PartState;
}

void partClassInit(gpointer klass, gpointer) {
    partParentClass = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = partFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = partChildCount;
    atk->ref_child = partChild;
    atk->get_index_in_parent = partIndex;
    atk->ref_state_set = partStates;
}

GType partType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(AtkObjectClass);
        info.class_init = partClassInit;
        info.instance_size = sizeof(DrawnPartObject);
        info.instance_init = partInit;
        const GType made = g_type_register_static(ATK_TYPE_OBJECT, "VellumarkDrawnPart", &info, GTypeFlags(0));
        const GInterfaceInfo action{partActionInit, nullptr, nullptr};
        g_type_add_interface_static(made, ATK_TYPE_ACTION, &action);
        return made;
    }();
    return type;
}

void PartObjects::dropLast(AtkObject* parent, int first) {
    AtkObject* gone = objects_.back();
    objects_.pop_back();
    stateOf(gone).parts.clear(gone, 0);
    g_signal_emit_by_name(parent, "children-changed::remove", first + count(), gone);
    atk_object_set_parent(gone, nullptr);
    g_object_unref(gone);
}

void PartObjects::clear(AtkObject* parent, int first) {
    while (!objects_.empty()) dropLast(parent, first);
}

void PartObjects::sync(AtkObject* parent, const std::vector<DrawnPart>& parts, int first) {
    while (objects_.size() > parts.size()) dropLast(parent, first);
    for (size_t i = 0; i < parts.size(); ++i) {
        const DrawnPart& part = parts[i];
        const bool fresh = i >= objects_.size();
        if (fresh) {
            auto* made = ATK_OBJECT(g_object_new(partType(), nullptr));
            atk_object_set_parent(made, parent);
            objects_.push_back(made);
        }
        AtkObject* object = objects_[i];
        PartState& state = stateOf(object);
        state.index = first + static_cast<int>(i);
        const AtkRole role = atkRoleOf(part.role);
        if (atk_object_get_role(object) != role) atk_object_set_role(object, role);
        const wxScopedCharBuffer name = part.name.utf8_str();
        const char* had = atk_object_get_name(object);
        if (had == nullptr || std::strcmp(had, name.data()) != 0) atk_object_set_name(object, name.data());
        if (!fresh && state.showing != part.showing)
            atk_object_notify_state_change(object, ATK_STATE_SHOWING, part.showing);
        if (!fresh && state.selected != part.selected)
            atk_object_notify_state_change(object, ATK_STATE_SELECTED, part.selected);
        state.showing = part.showing;
        state.selected = part.selected;
        state.selectable = part.role == DrawnPart::Role::Tab || part.role == DrawnPart::Role::ListItem;
        state.click = part.click;
        state.parts.sync(object, part.parts, 0);
        if (fresh) g_signal_emit_by_name(parent, "children-changed::add", state.index, object);
    }
}

// The window's side: its description and the objects made from it, kept
// on its accessible.
struct HostState {
    DrawnPartsOf describe;
    PartObjects parts;
};

const char* const kHostKey = "vellumark-drawn-parts";

HostState* hostOf(AtkObject* object) {
    return object == nullptr ? nullptr : static_cast<HostState*>(g_object_get_data(G_OBJECT(object), kHostKey));
}

AtkObjectClass* ownClassOf(AtkObject* object) {
    return ATK_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)));
}

// The parts described anew, from the main loop only: a window being
// destroyed is read too, and cannot describe itself then.
void syncHost(AtkObject* object) {
    HostState* host = hostOf(object);
    if (host == nullptr) return;
    const int own = ownClassOf(object)->get_n_children(object);
    GtkWidget* widget = GTK_IS_ACCESSIBLE(object) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(object)) : nullptr;
    if (widget == nullptr || !host->describe)
        host->parts.clear(object, own);
    else
        host->parts.sync(object, host->describe(), own);
}

gint hostChildCount(AtkObject* object) {
    const gint own = ownClassOf(object)->get_n_children(object);
    HostState* host = hostOf(object);
    return host == nullptr ? own : own + host->parts.count();
}

AtkObject* hostChild(AtkObject* object, gint i) {
    const gint own = ownClassOf(object)->get_n_children(object);
    if (i < own) return ownClassOf(object)->ref_child(object, i);
    HostState* host = hostOf(object);
    if (host == nullptr || i - own >= host->parts.count()) return nullptr;
    return ATK_OBJECT(g_object_ref(host->parts.at(i - own)));
}

// The object ends as what it was made: its memory is freed by its type's
// sizes, and a derived type need not share its type's private data.
void hostFinalize(GObject* object) {
    auto* instance = reinterpret_cast<GTypeInstance*>(object);
    GTypeClass* derived = instance->g_class;
    instance->g_class = static_cast<GTypeClass*>(g_type_class_ref(g_type_parent(G_TYPE_FROM_CLASS(derived))));
    g_type_class_unref(derived);
    G_OBJECT_GET_CLASS(object)->finalize(object);
}

void hostClassInit(gpointer klass, gpointer) {
    G_OBJECT_CLASS(klass)->finalize = hostFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = hostChildCount;
    atk->ref_child = hostChild;
}

// One derived type per type of accessible, made once.
GType hostTypeFor(GType own) {
    static std::map<GType, GType> made;
    auto found = made.find(own);
    if (found != made.end()) return found->second;
    GTypeQuery query;
    g_type_query(own, &query);
    GTypeInfo info{};
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = hostClassInit;
    info.instance_size = static_cast<guint16>(query.instance_size);
    const std::string name = std::string("VellumarkDrawnParts") + g_type_name(own);
    const GType type = g_type_register_static(own, name.c_str(), &info, GTypeFlags(0));
    made[own] = type;
    return type;
}

// The widget's end lets go of the parts, which hold its accessible.
void onWidgetDestroyed(GtkWidget*, gpointer accessible) {
    auto* object = static_cast<AtkObject*>(accessible);
    if (HostState* host = hostOf(object)) {
        host->describe = nullptr;
        syncHost(object);
    }
}

AtkObject* accessibleOf(wxWindow* window) {
    auto* widget = window == nullptr ? nullptr : static_cast<GtkWidget*>(window->GetHandle());
    return widget == nullptr ? nullptr : gtk_widget_get_accessible(widget);
}

}  // namespace drawn_parts_atk

void ExposeDrawnParts(wxWindow* window, DrawnPart::Role role, DrawnPartsOf describe) {
    namespace atk = drawn_parts_atk;
    AtkObject* accessible = atk::accessibleOf(window);
    if (accessible == nullptr) return;
    atk_object_set_role(accessible, atk::atkRoleOf(role));
    atk::HostState* host = atk::hostOf(accessible);
    if (host == nullptr) {
        const GType own = G_OBJECT_TYPE(accessible);
        // The same object, now of the derived type: its layout is its type's.
        auto* instance = reinterpret_cast<GTypeInstance*>(accessible);
        GTypeClass* before = instance->g_class;
        instance->g_class = static_cast<GTypeClass*>(g_type_class_ref(atk::hostTypeFor(own)));
        g_type_class_unref(before);
        host = new atk::HostState;
        g_object_set_data_full(G_OBJECT(accessible), atk::kHostKey, host,
                               [](gpointer data) { delete static_cast<atk::HostState*>(data); });
        g_signal_connect(window->GetHandle(), "destroy", G_CALLBACK(atk::onWidgetDestroyed), accessible);
        // The parts change where the window draws them anew: the bridge,
        // which keeps what it has read, is told after each painting.
        window->Bind(wxEVT_PAINT, [window](wxPaintEvent& event) {
            event.Skip();
            window->CallAfter([window] { atk::syncHost(atk::accessibleOf(window)); });
        });
    }
    host->describe = std::move(describe);
    atk::syncHost(accessible);
}

}  // namespace desktop
