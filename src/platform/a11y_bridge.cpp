#include "platform/a11y_bridge.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jobs.h"
#include "platform/session_bus.h"

namespace quorvel::platform {

namespace {

constexpr std::string_view kThreadName = "a11y-bridge";
// A client that only asks (and listens for no event) keeps the nodes coming this long after
// its last question.
constexpr auto kQueryKeepsNodes = std::chrono::seconds(15);
// How long a question after a pause waits for the frame that builds the nodes it reads.
constexpr auto kFirstFrameWait = std::chrono::milliseconds(700);
// How often the bridge looks whether its bus is still there.
constexpr guint kBusCheckSeconds = 2;
// The frames asked for after the node that had the keyboard went, for the window to say where
// the keyboard is now.
constexpr int kFocusFramesAsked = 3;
// The longest the window waits for a screen reader to say whether it takes a key; a reader that
// does not answer by then leaves the key to the window.
constexpr auto kKeyAnswerWait = std::chrono::seconds(5);

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Between the frame loop and the bridge thread. Kept past static destruction: the thread is
// never joined and may still run while the program exits.
struct Shared {
    std::mutex mutex;
    std::condition_variable published;
    std::optional<A11yTree> pending;
    std::uint64_t generation = 0;  // trees published so far
    bool apply_queued = false;
    std::atomic<int> listeners{0};
    std::atomic<int> key_listeners{0};
    std::atomic<std::int64_t> last_query{std::numeric_limits<std::int64_t>::min() / 2};
    std::atomic<bool> serving{false};
    std::function<void()> wake;
    std::string name;
    bool started = false;
};
Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

// ---- The ATK objects (bridge thread only) -------------------------------------------------

struct NodeData {
    A11yNode node;
    A11yText text;
    std::vector<AtkObject*> children;  // held by Objects::by_id (or the window and the root)
    AtkObject* previous = nullptr;     // the runs beside it on its line
    AtkObject* next = nullptr;
    int index_in_parent = -1;
    std::optional<std::size_t> caret;  // the last caret a client was told of
    std::optional<std::pair<std::size_t, std::size_t>> selection;  // and selection
    AtkObject* notice = nullptr;       // a live status: the notification of its message
    std::uint64_t message = 0;         // the number of the message it was shown with
    bool defunct = false;
    bool is_window = false;
    bool is_root = false;
};

struct QvNode {
    AtkObject parent;
    NodeData* data;
};

struct Objects {
    AtkObject* root = nullptr;
    AtkObject* window = nullptr;
    std::unordered_map<std::string, AtkObject*> by_id;  // one reference each
    std::string focused;
    bool window_activated = false;
    float origin_x = 0, origin_y = 0, width = 0, height = 0;  // the window on the screen
    DBusConnection* bus = nullptr;
    bool applying = false;
    bool focus_pending = false;  // the keyboard's holder went and no node has it yet
    int focus_frames_asked = 0;  // frames asked for since
};
Objects& objects() {
    static Objects* o = new Objects;
    return *o;
}

NodeData& data_of(gpointer object) { return *reinterpret_cast<QvNode*>(object)->data; }

void apply_pending();

// A question from a client. After a pause the nodes are stale or were never built: the window
// is asked for a frame, and the question waits a little for it, so the client reads the screen
// as it is rather than nothing.
void note_question() {
    Shared& s = shared();
    Objects& o = objects();
    if (o.applying) return;
    // The toolkit bridge's cache of the tree walks new nodes from an idle callback of this
    // thread: that is its own bookkeeping after a tree was applied, not a client's question, and
    // counted as one it would keep the nodes coming for as long as new ones appear.
    if (GSource* source = g_main_current_source(); source && source->source_funcs == &g_idle_funcs) return;
    const std::int64_t now = now_ns();
    const std::int64_t last = s.last_query.exchange(now);
    const bool paused = now - last > std::chrono::duration_cast<std::chrono::nanoseconds>(kQueryKeepsNodes).count();
    if (!paused || s.listeners.load() > 0) return;
    std::unique_lock lock(s.mutex);
    const std::uint64_t seen = s.generation;
    lock.unlock();
    if (s.wake) s.wake();
    lock.lock();
    s.published.wait_for(lock, kFirstFrameWait, [&] { return s.generation != seen; });
    lock.unlock();
    apply_pending();
}

gpointer node_parent_class = nullptr;

void node_init(GTypeInstance* instance, gpointer) { reinterpret_cast<QvNode*>(instance)->data = new NodeData; }

void node_finalize(GObject* object) {
    delete reinterpret_cast<QvNode*>(object)->data;
    reinterpret_cast<QvNode*>(object)->data = nullptr;
    G_OBJECT_CLASS(node_parent_class)->finalize(object);
}

gint node_n_children(AtkObject* object) {
    note_question();
    return gint(data_of(object).children.size());
}

AtkObject* node_ref_child(AtkObject* object, gint i) {
    note_question();
    const NodeData& d = data_of(object);
    if (i < 0 || std::size_t(i) >= d.children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(d.children[std::size_t(i)]));
}

gint node_index_in_parent(AtkObject* object) { return data_of(object).index_in_parent; }

const gchar* node_name(AtkObject* object) {
    note_question();
    return object->name;
}

AtkStateSet* node_state_set(AtkObject* object) {
    note_question();
    const NodeData& d = data_of(object);
    AtkStateSet* set = atk_state_set_new();
    if (d.defunct) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    for (AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
        atk_state_set_add_state(set, state);
    if (d.is_root) return set;
    if (d.is_window) {
        atk_state_set_add_state(set, ATK_STATE_ACTIVE);
        atk_state_set_add_state(set, ATK_STATE_RESIZABLE);
        return set;
    }
    const A11yNode& n = d.node;
    switch (n.role) {
    case A11yRole::MultiLineText:
        atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
        atk_state_set_add_state(set, ATK_STATE_SELECTABLE_TEXT);
        atk_state_set_add_state(set, n.read_only ? ATK_STATE_READ_ONLY : ATK_STATE_EDITABLE);
        break;
    case A11yRole::TextField:
        atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
        atk_state_set_add_state(set, n.read_only ? ATK_STATE_READ_ONLY : ATK_STATE_EDITABLE);
        break;
    case A11yRole::ScrollBar: atk_state_set_add_state(set, ATK_STATE_VERTICAL); break;
    case A11yRole::Button:
    case A11yRole::MenuItem:
    case A11yRole::Table: atk_state_set_add_state(set, ATK_STATE_FOCUSABLE); break;
    case A11yRole::ColumnHeader:
        atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
        if (n.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
        break;
    default: break;
    }
    if (n.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    return set;
}

AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const std::string& value) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name);
    attribute->value = g_strdup(value.c_str());
    return g_slist_append(set, attribute);
}

AtkAttributeSet* node_attributes(AtkObject* object) {
    const NodeData& d = data_of(object);
    AtkAttributeSet* set = nullptr;
    if (!d.node.id.empty()) set = add_attribute(set, "id", d.node.id);
    if (d.node.polite) {
        set = add_attribute(set, "live", "polite");
        set = add_attribute(set, "container-live", "polite");
        set = add_attribute(set, "atomic", "true");
        set = add_attribute(set, "container-atomic", "true");
    }
    return set;
}

AtkRelationSet* node_relations(AtkObject* object) {
    const NodeData& d = data_of(object);
    AtkRelationSet* set = atk_relation_set_new();
    if (d.next) atk_relation_set_add_relation_by_type(set, ATK_RELATION_FLOWS_TO, d.next);
    if (d.previous) atk_relation_set_add_relation_by_type(set, ATK_RELATION_FLOWS_FROM, d.previous);
    return set;
}

void node_class_init(gpointer klass, gpointer) {
    node_parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = node_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = node_n_children;
    atk->ref_child = node_ref_child;
    atk->get_index_in_parent = node_index_in_parent;
    atk->get_name = node_name;
    atk->ref_state_set = node_state_set;
    atk->get_attributes = node_attributes;
    atk->ref_relation_set = node_relations;
}

// Component: where a node stands, in window or screen coordinates.
void node_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    const NodeData& d = data_of(component);
    const Objects& o = objects();
    float left = d.node.left, top = d.node.top, right = d.node.right, bottom = d.node.bottom;
    if (d.is_window || d.is_root) left = 0, top = 0, right = o.width, bottom = o.height;
    const bool screen = coords == ATK_XY_SCREEN;
    if (x) *x = gint(left + (screen ? o.origin_x : 0));
    if (y) *y = gint(top + (screen ? o.origin_y : 0));
    if (width) *width = gint(right - left);
    if (height) *height = gint(bottom - top);
}

AtkLayer node_layer(AtkComponent* component) {
    return data_of(component).is_window ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void component_init(gpointer iface, gpointer) {
    auto* c = static_cast<AtkComponentIface*>(iface);
    c->get_extents = node_extents;
    c->get_layer = node_layer;
}

// Text: the characters of a run, a status, a field, or a text area's visible rows.
std::size_t clamp_offset(const A11yText& t, gint offset) {
    return offset < 0 ? 0 : std::min(std::size_t(offset), t.characters());
}

gchar* text_get_text(AtkText* text, gint start, gint end) {
    note_question();
    const A11yText& t = data_of(text).text;
    const std::size_t to = end < 0 ? t.characters() : clamp_offset(t, end);
    return g_strdup(t.slice(clamp_offset(t, start), to).c_str());
}

gint text_character_count(AtkText* text) {
    note_question();
    return gint(data_of(text).text.characters());
}

gint text_caret_offset(AtkText* text) {
    note_question();
    const NodeData& d = data_of(text);
    if (d.node.role != A11yRole::MultiLineText && !d.text.caret) return -1;
    return gint(d.text.caret.value_or(0));
}

gunichar text_character_at(AtkText* text, gint offset) {
    const A11yText& t = data_of(text).text;
    if (offset < 0 || std::size_t(offset) >= t.characters()) return 0;
    return g_utf8_get_char(t.utf8.c_str() + t.byte_of[std::size_t(offset)]);
}

bool is_blank(const A11yText& t, std::size_t i) {
    const char c = t.utf8[t.byte_of[i]];
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The unit of `granularity` around `offset`: a character, a word with the blanks after it, or
// a visual line with its line break (sentences and paragraphs read as lines).
std::pair<std::size_t, std::size_t> unit_at(const A11yText& t, std::size_t offset, AtkTextGranularity granularity) {
    const std::size_t n = t.characters();
    if (n == 0) return {0, 0};
    offset = std::min(offset, n - 1);
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) return {offset, offset + 1};
    if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        std::size_t start = offset;
        while (start > 0 && is_blank(t, start)) --start;
        while (start > 0 && !is_blank(t, start - 1)) --start;
        std::size_t end = std::max(start, offset);
        while (end < n && !is_blank(t, end)) ++end;
        while (end < n && is_blank(t, end)) ++end;
        return {start, end};
    }
    const auto after = std::upper_bound(t.line_starts.begin(), t.line_starts.end(), offset);
    const std::size_t start = after == t.line_starts.begin() ? 0 : *(after - 1);
    const std::size_t end = after == t.line_starts.end() ? n : *after;
    return {start, end};
}

gchar* text_string_at(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    note_question();
    const A11yText& t = data_of(text).text;
    const auto [a, b] = unit_at(t, clamp_offset(t, offset), granularity);
    if (start) *start = gint(a);
    if (end) *end = gint(b);
    return g_strdup(t.slice(a, b).c_str());
}

AtkTextGranularity granularity_of(AtkTextBoundary boundary) {
    switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR: return ATK_TEXT_GRANULARITY_CHAR;
    case ATK_TEXT_BOUNDARY_WORD_START:
    case ATK_TEXT_BOUNDARY_WORD_END: return ATK_TEXT_GRANULARITY_WORD;
    default: return ATK_TEXT_GRANULARITY_LINE;
    }
}

gchar* text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    return text_string_at(text, offset, granularity_of(boundary), start, end);
}

gint text_n_selections(AtkText* text) { return data_of(text).text.selection ? 1 : 0; }

gchar* text_selection(AtkText* text, gint n, gint* start, gint* end) {
    const A11yText& t = data_of(text).text;
    if (n != 0 || !t.selection) {
        if (start) *start = 0;
        if (end) *end = 0;
        return nullptr;
    }
    if (start) *start = gint(t.selection->first);
    if (end) *end = gint(t.selection->second);
    return g_strdup(t.slice(t.selection->first, t.selection->second).c_str());
}

void text_character_extents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                            AtkCoordType coords) {
    const A11yText& t = data_of(text).text;
    A11yBox box;
    if (offset >= 0 && std::size_t(offset) < t.characters()) box = t.boxes[std::size_t(offset)];
    const Objects& o = objects();
    const bool screen = coords == ATK_XY_SCREEN;
    if (x) *x = gint(box.x + (screen ? o.origin_x : 0));
    if (y) *y = gint(box.y + (screen ? o.origin_y : 0));
    if (width) *width = gint(box.width);
    if (height) *height = gint(box.height);
}

gint text_offset_at_point(AtkText* text, gint x, gint y, AtkCoordType coords) {
    const A11yText& t = data_of(text).text;
    const Objects& o = objects();
    const float px = float(x) - (coords == ATK_XY_SCREEN ? o.origin_x : 0);
    const float py = float(y) - (coords == ATK_XY_SCREEN ? o.origin_y : 0);
    for (std::size_t i = 0; i < t.characters(); ++i) {
        const A11yBox& b = t.boxes[i];
        if (px >= b.x && px < b.x + std::max(b.width, 1.0f) && py >= b.y && py < b.y + b.height) return gint(i);
    }
    return -1;
}

// Every text reads left to right, in one run of attributes.
AtkAttributeSet* text_default_attributes(AtkText*) {
    return add_attribute(nullptr, atk_text_attribute_get_name(ATK_TEXT_ATTR_DIRECTION), "ltr");
}

AtkAttributeSet* text_run_attributes(AtkText* text, gint, gint* start, gint* end) {
    if (start) *start = 0;
    if (end) *end = gint(data_of(text).text.characters());
    return text_default_attributes(text);
}

void text_init(gpointer iface, gpointer) {
    auto* t = static_cast<AtkTextIface*>(iface);
    t->get_text = text_get_text;
    t->get_character_count = text_character_count;
    t->get_caret_offset = text_caret_offset;
    t->get_character_at_offset = text_character_at;
    t->get_string_at_offset = text_string_at;
    t->get_text_at_offset = text_at_offset;
    t->get_n_selections = text_n_selections;
    t->get_selection = text_selection;
    t->get_character_extents = text_character_extents;
    t->get_offset_at_point = text_offset_at_point;
    t->get_run_attributes = text_run_attributes;
    t->get_default_attributes = text_default_attributes;
}

// Value: the scroll bar's range and place.
void value_current(AtkValue* value, GValue* out) {
    note_question();
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, data_of(value).node.current);
}
void value_maximum(AtkValue* value, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, data_of(value).node.maximum);
}
void value_minimum(AtkValue* value, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, data_of(value).node.minimum);
}
void value_increment_value(AtkValue*, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, 1.0);
}
void value_and_text(AtkValue* value, gdouble* current, gchar** text) {
    note_question();
    if (current) *current = data_of(value).node.current;
    if (text) *text = nullptr;
}
AtkRange* value_range(AtkValue* value) {
    const A11yNode& n = data_of(value).node;
    return atk_range_new(n.minimum, n.maximum, nullptr);
}
gdouble value_increment(AtkValue*) { return 1.0; }

void value_init(gpointer iface, gpointer) {
    auto* v = static_cast<AtkValueIface*>(iface);
    v->get_current_value = value_current;
    v->get_maximum_value = value_maximum;
    v->get_minimum_value = value_minimum;
    v->get_minimum_increment = value_increment_value;
    v->get_value_and_text = value_and_text;
    v->get_range = value_range;
    v->get_increment = value_increment;
}

void window_init(gpointer, gpointer) {}

GType node_type() {
    static const GType type = [] {
        const GType t = g_type_register_static_simple(ATK_TYPE_OBJECT, "QuorvelA11yNode", sizeof(AtkObjectClass),
                                                      node_class_init, sizeof(QvNode), node_init, GTypeFlags(0));
        static const GInterfaceInfo component{component_init, nullptr, nullptr};
        g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
        return t;
    }();
    return type;
}

GType derived_type(const char* name, GType iface, GInterfaceInitFunc init) {
    const GType t = g_type_register_static_simple(node_type(), name, sizeof(AtkObjectClass), nullptr, sizeof(QvNode),
                                                  nullptr, GTypeFlags(0));
    const GInterfaceInfo info{init, nullptr, nullptr};
    g_type_add_interface_static(t, iface, &info);
    return t;
}

GType text_type() {
    static const GType type = derived_type("QuorvelA11yText", ATK_TYPE_TEXT, text_init);
    return type;
}
GType value_type() {
    static const GType type = derived_type("QuorvelA11yValue", ATK_TYPE_VALUE, value_init);
    return type;
}
GType window_type() {
    static const GType type = derived_type("QuorvelA11yWindow", ATK_TYPE_WINDOW, window_init);
    return type;
}

GType type_for(A11yRole role) {
    switch (role) {
    case A11yRole::ScrollBar: return value_type();
    case A11yRole::Button:
    case A11yRole::MenuItem:
    case A11yRole::Table: return node_type();
    default: return text_type();
    }
}

AtkRole atk_role_of(A11yRole role) {
    switch (role) {
    case A11yRole::MultiLineText: return ATK_ROLE_TEXT;
    case A11yRole::TextRun: return ATK_ROLE_STATIC;
    case A11yRole::ScrollBar: return ATK_ROLE_SCROLL_BAR;
    case A11yRole::Status: return ATK_ROLE_STATUSBAR;
    case A11yRole::Button: return ATK_ROLE_PUSH_BUTTON;
    case A11yRole::MenuItem: return ATK_ROLE_MENU_ITEM;
    case A11yRole::TextField: return ATK_ROLE_ENTRY;
    case A11yRole::Label: return ATK_ROLE_LABEL;
    case A11yRole::ColumnHeader: return ATK_ROLE_COLUMN_HEADER;
    case A11yRole::Table: return ATK_ROLE_TABLE;
    }
    return ATK_ROLE_UNKNOWN;
}

AtkObject* new_node(GType type) { return ATK_OBJECT(g_object_new(type, nullptr)); }

// ---- The toolkit's side of ATK: the root and the global event listeners -------------------

struct Hook {
    guint signal = 0;
    gulong hook = 0;
    bool counts = true;  // whether it says that a client listens
};
std::map<guint, Hook>& hooks() {
    static auto* h = new std::map<guint, Hook>;
    return *h;
}

AtkObject* util_root() { return objects().root; }
const gchar* util_toolkit_name() { return "Quorvel"; }
const gchar* util_toolkit_version() { return "1"; }

// "Toolkit:Type:signal", as the bridge names the signals it listens to: an emission hook on the
// signal of that ATK type (or interface). The toolkit bridge adds its listeners when its first
// client comes and removes them when the last one leaves, all but the one its cache of the tree
// keeps on children being added for as long as the process runs: a client listens while any
// other listener is there.
guint util_add_listener(GSignalEmissionHook listener, const gchar* event_type) {
    const std::string name = event_type ? event_type : "";
    const auto first = name.find(':');
    const auto second = first == std::string::npos ? std::string::npos : name.find(':', first + 1);
    if (second == std::string::npos) return 0;
    const std::string type_name = name.substr(first + 1, second - first - 1);
    const std::string signal_name = name.substr(second + 1);
    const GType type = g_type_from_name(type_name.c_str());
    if (type == 0) return 0;
    gpointer reference = nullptr;
    if (G_TYPE_IS_INTERFACE(type)) reference = g_type_default_interface_ref(type);
    else reference = g_type_class_ref(type);
    const guint signal = g_signal_lookup(signal_name.c_str(), type);
    if (G_TYPE_IS_INTERFACE(type)) g_type_default_interface_unref(reference);
    else g_type_class_unref(reference);
    if (signal == 0) return 0;
    static guint next_id = 0;
    const guint id = ++next_id;
    const bool counts = signal_name != "children-changed";
    hooks()[id] = Hook{signal, g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr), counts};
    if (counts && shared().listeners.fetch_add(1) == 0) {
        // Someone listens now: the window asks for a frame, whose nodes are published.
        if (shared().wake) shared().wake();
    }
    return id;
}

void util_remove_listener(guint id) {
    auto it = hooks().find(id);
    if (it == hooks().end()) return;
    g_signal_remove_emission_hook(it->second.signal, it->second.hook);
    const bool counts = it->second.counts;
    hooks().erase(it);
    if (counts && shared().listeners.fetch_sub(1) == 1) objects().window_activated = false;
}

// The key listeners: the toolkit bridge adds one while a client listens for keys, and hands
// each key it is given to the desktop's registry, which asks the clients whether they take it.
struct KeyListener {
    AtkKeySnoopFunc listener = nullptr;
    gpointer data = nullptr;
};
std::map<guint, KeyListener>& key_listeners() {
    static auto* k = new std::map<guint, KeyListener>;
    return *k;
}

guint util_add_key_listener(AtkKeySnoopFunc listener, gpointer data) {
    static guint next_id = 0;
    const guint id = ++next_id;
    key_listeners()[id] = KeyListener{listener, data};
    shared().key_listeners.store(int(key_listeners().size()));
    return id;
}

void util_remove_key_listener(guint id) {
    key_listeners().erase(id);
    shared().key_listeners.store(int(key_listeners().size()));
}

// A key the window asks about, answered on the bridge thread.
struct KeyQuestion {
    A11yKey key;
    std::mutex mutex;
    std::condition_variable answered_cv;
    bool answered = false;
    bool taken = false;
};

gboolean answer_key(gpointer pointer) {
    const std::unique_ptr<std::shared_ptr<KeyQuestion>> held(static_cast<std::shared_ptr<KeyQuestion>*>(pointer));
    KeyQuestion& q = **held;
    AtkKeyEventStruct event{};
    event.type = q.key.press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state = q.key.modifiers;
    event.keyval = q.key.keysym;
    event.length = gint(q.key.text.size());
    event.string = q.key.text.data();
    event.keycode = q.key.keycode;
    event.timestamp = q.key.time;
    bool taken = false;
    // A listener may remove itself while it runs: the list is copied first.
    const std::map<guint, KeyListener> listeners = key_listeners();
    for (const auto& [id, l] : listeners) {
        if (l.listener && l.listener(&event, l.data)) taken = true;
    }
    std::lock_guard lock(q.mutex);
    q.answered = true;
    q.taken = taken;
    q.answered_cv.notify_all();
    return G_SOURCE_REMOVE;
}

// ---- Publishing a tree --------------------------------------------------------------------

void set_string(AtkObject* object, const std::string& value, bool description) {
    const gchar* now = description ? object->description : object->name;
    if (now && value == now) return;
    if (description) atk_object_set_description(object, value.c_str());
    else atk_object_set_name(object, value.c_str());
}

void set_children(AtkObject* parent, std::vector<AtkObject*> children) {
    NodeData& d = data_of(parent);
    if (d.children == children) return;
    const std::vector<AtkObject*> before = std::move(d.children);
    d.children = std::move(children);
    for (std::size_t i = 0; i < d.children.size(); ++i) {
        AtkObject* child = d.children[i];
        data_of(child).index_in_parent = int(i);
        if (atk_object_get_parent(child) != parent) atk_object_set_parent(child, parent);
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (std::find(d.children.begin(), d.children.end(), before[i]) == d.children.end())
            g_signal_emit_by_name(parent, "children-changed::remove", guint(i), before[i]);
    }
    for (std::size_t i = 0; i < d.children.size(); ++i) {
        if (std::find(before.begin(), before.end(), d.children[i]) == before.end())
            g_signal_emit_by_name(parent, "children-changed::add", guint(i), d.children[i]);
    }
}

std::string_view character(const A11yText& t, std::size_t i) {
    return std::string_view(t.utf8).substr(t.byte_of[i], t.byte_of[i + 1] - t.byte_of[i]);
}

// What changed between two texts: the characters [start, start + removed) of the first became
// [start, start + inserted) of the second (the longest common start and end kept).
struct TextChange {
    std::size_t start = 0, removed = 0, inserted = 0;
};
TextChange text_change(const A11yText& before, const A11yText& now) {
    const std::size_t a = before.characters(), b = now.characters();
    std::size_t start = 0;
    while (start < a && start < b && character(before, start) == character(now, start)) ++start;
    std::size_t end = 0;
    while (end < a - start && end < b - start && character(before, a - 1 - end) == character(now, b - 1 - end)) ++end;
    return TextChange{start, a - start - end, b - start - end};
}

// A run's characters are also its text area's: a client is told of changes once, by the text
// area (a run that said so too would draw a reader's focus from the text area to itself). A text
// area whose version stayed was scrolled: its characters are the rows now on screen, and a
// reader told of them as typed would read them out; the caret's move tells it where it is.
// A caret that waits for the focus is told of once the focus came (against the last one told).
void update_text(AtkObject* object, A11yText text, bool edited, bool caret_waits) {
    NodeData& d = data_of(object);
    A11yText before = std::move(d.text);
    d.text = std::move(text);
    const A11yText& now = d.text;
    if (d.node.role != A11yRole::TextRun && edited && before.utf8 != now.utf8) {
        const TextChange change = text_change(before, now);
        if (change.removed > 0) {
            const std::string removed = before.slice(change.start, change.start + change.removed);
            g_signal_emit_by_name(object, "text-remove", gint(change.start), gint(change.removed), removed.c_str());
        }
        if (change.inserted > 0) {
            const std::string inserted = now.slice(change.start, change.start + change.inserted);
            g_signal_emit_by_name(object, "text-insert", gint(change.start), gint(change.inserted), inserted.c_str());
        }
    }
    if (caret_waits) return;
    if (now.caret && d.caret != now.caret) {
        d.caret = now.caret;
        g_signal_emit_by_name(object, "text-caret-moved", gint(*now.caret));
    }
    if (d.selection != now.selection) {
        d.selection = now.selection;
        g_signal_emit_by_name(object, "text-selection-changed");
    }
}

// A live status's message, for readers that speak a notification when it shows and for those
// that take announcements: a new message shows a new notification under the status (the last
// one hidden and gone) and is announced.
void drop_notice(AtkObject* status) {
    NodeData& d = data_of(status);
    if (!d.notice) return;
    AtkObject* notice = std::exchange(d.notice, nullptr);
    atk_object_notify_state_change(notice, ATK_STATE_SHOWING, false);
    std::vector<AtkObject*> kids = d.children;
    std::erase(kids, notice);
    set_children(status, std::move(kids));
    data_of(notice).defunct = true;
    atk_object_notify_state_change(notice, ATK_STATE_DEFUNCT, true);
    g_object_unref(notice);
}

void show_message(AtkObject* status) {
    drop_notice(status);
    NodeData& d = data_of(status);
    AtkObject* notice = new_node(node_type());
    NodeData& n = data_of(notice);
    n.node.id = d.node.id + "-message";
    n.node.left = d.node.left;
    n.node.top = d.node.top;
    n.node.right = d.node.right;
    n.node.bottom = d.node.bottom;
    atk_object_set_role(notice, ATK_ROLE_NOTIFICATION);
    atk_object_set_name(notice, d.node.value.c_str());
    d.notice = notice;
    std::vector<AtkObject*> kids = d.children;
    kids.push_back(notice);
    set_children(status, std::move(kids));
    atk_object_notify_state_change(notice, ATK_STATE_SHOWING, true);
    g_signal_emit_by_name(status, "announcement", d.node.value.c_str());
}

// The ids of a text area's runs kept from the last tree, for a tree that has none of them (the
// rows were not drawn in that frame: the file is being saved or read).
void keep_runs(AtkObject* area, std::unordered_map<std::string, AtkObject*>& from,
               std::unordered_map<std::string, AtkObject*>& to) {
    for (AtkObject* run : data_of(area).children) {
        const std::string& id = data_of(run).node.id;
        if (auto it = from.find(id); it != from.end() && it->second == run && !to.contains(id)) {
            to.emplace(id, run);
            from.erase(it);
        }
    }
}

void update(const A11yTree& tree) {
    Objects& o = objects();
    o.origin_x = tree.window_x;
    o.origin_y = tree.window_y;
    o.width = tree.window_width;
    o.height = tree.window_height;
    set_string(o.window, tree.window_title.empty() ? shared().name : tree.window_title, false);

    // The text areas whose rows are not in this tree.
    std::vector<bool> has_runs(tree.nodes.size(), false);
    for (const A11yNode& n : tree.nodes) {
        if (n.role == A11yRole::TextRun && n.parent < has_runs.size()) has_runs[n.parent] = true;
    }
    const auto without_rows = [&](std::size_t i) { return tree.nodes[i].role == A11yRole::MultiLineText && !has_runs[i]; };

    // The objects of this tree: those of the last one with the same id and kind, and new ones.
    std::vector<AtkObject*> made(tree.nodes.size(), nullptr);
    std::unordered_map<std::string, AtkObject*> kept;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const A11yNode& n = tree.nodes[i];
        if (kept.contains(n.id)) continue;  // a repeated id names one object only
        AtkObject* object = nullptr;
        if (auto it = o.by_id.find(n.id); it != o.by_id.end() && G_OBJECT_TYPE(it->second) == type_for(n.role)) {
            object = it->second;
            o.by_id.erase(it);
            if (without_rows(i)) keep_runs(object, o.by_id, kept);
        } else {
            object = new_node(type_for(n.role));
        }
        kept.emplace(n.id, object);
        made[i] = object;
    }
    std::vector<AtkObject*> gone;
    for (auto& [id, object] : o.by_id) gone.push_back(object);
    o.by_id = std::move(kept);

    std::vector<std::vector<AtkObject*>> children(tree.nodes.size());
    std::vector<AtkObject*> top;
    std::vector<std::uint64_t> versions(tree.nodes.size(), 0);  // each text area's last one
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        if (!made[i]) continue;
        const A11yNode& n = tree.nodes[i];
        AtkObject* object = made[i];
        NodeData& d = data_of(object);
        const bool focus_changed = d.node.focused != n.focused;
        const bool read_only_changed = d.node.read_only != n.read_only;
        const bool selected_changed = d.node.selected != n.selected;
        const double value_before = d.node.current;
        const bool is_new = d.node.id.empty();
        versions[i] = d.node.version;
        d.node = n;
        d.previous = n.previous < made.size() ? made[n.previous] : nullptr;
        d.next = n.next < made.size() ? made[n.next] : nullptr;
        if (atk_object_get_role(object) != atk_role_of(n.role)) atk_object_set_role(object, atk_role_of(n.role));
        const std::string name = n.label.empty() && n.role == A11yRole::Status ? n.value : n.label;
        set_string(object, name, false);
        set_string(object, n.description, true);
        if (!is_new && read_only_changed) atk_object_notify_state_change(object, ATK_STATE_READ_ONLY, n.read_only);
        if (!is_new && selected_changed) atk_object_notify_state_change(object, ATK_STATE_SELECTED, n.selected);
        if (!is_new && focus_changed && !n.focused) {
            atk_object_notify_state_change(object, ATK_STATE_FOCUSED, false);
            if (o.focused == n.id) o.focused.clear();
        }
        if (n.role == A11yRole::ScrollBar && !is_new && value_before != n.current)
            g_object_notify(G_OBJECT(object), "accessible-value");
        if (n.parent < made.size() && made[n.parent]) children[n.parent].push_back(object);
        else top.push_back(object);
    }
    set_children(o.window, std::move(top));
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (!made[i] || without_rows(i)) continue;
        std::vector<AtkObject*> kids = std::move(children[i]);
        if (AtkObject* notice = data_of(made[i]).notice) kids.push_back(notice);
        set_children(made[i], std::move(kids));
    }
    if (shared().listeners.load() > 0 && !o.window_activated) {
        o.window_activated = true;
        g_signal_emit_by_name(o.window, "activate");
    }
    // The focus first: a reader that hears of text and caret changes of a node before it has the
    // focus takes the focus silently and reads nothing of the caret's line.
    std::string focused;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        if (tree.nodes[i].focused && made[i]) focused = tree.nodes[i].id;
    }
    // The node that had the keyboard is gone (a field closed) and none has it yet: the window
    // gives it back a frame or two later, often to a text area whose caret moved meanwhile (Go
    // to line). A reader told of that caret before the focus would take the focus silently, so
    // the caret waits for the focus.
    if (focused.empty() && !o.focused.empty() && !o.by_id.contains(o.focused)) {
        o.focus_pending = true;
        o.focus_frames_asked = 0;
    }
    if (!focused.empty()) o.focus_pending = false;
    // The window settles its focus in a frame that no input may ask for: a few are asked for.
    if (o.focus_pending && o.focus_frames_asked < kFocusFramesAsked && shared().wake) {
        ++o.focus_frames_asked;
        shared().wake();
    }
    if (focused != o.focused) {
        o.focused = focused;
        if (auto it = o.by_id.find(focused); it != o.by_id.end()) {
            atk_object_notify_state_change(it->second, ATK_STATE_FOCUSED, true);
        }
    }
    // The texts once every run is in place (a text area's text is made of its runs).
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (!made[i] || G_OBJECT_TYPE(made[i]) != text_type()) continue;
        // A text area without runs keeps the text it had.
        if (without_rows(i)) continue;
        const bool area = tree.nodes[i].role == A11yRole::MultiLineText;
        const bool edited = !area || versions[i] != tree.nodes[i].version;
        update_text(made[i], a11y_text_of(tree, i), edited, area && o.focus_pending);
        const A11yNode& n = tree.nodes[i];
        NodeData& d = data_of(made[i]);
        const bool new_message = !d.notice || d.message != n.message || n.value != atk_object_get_name(d.notice);
        if (n.polite && n.role == A11yRole::Status && !n.value.empty() && new_message) {
            d.message = n.message;
            show_message(made[i]);
        }
    }
    for (AtkObject* object : gone) {
        NodeData& d = data_of(object);
        drop_notice(object);
        d.children.clear();
        d.previous = d.next = nullptr;
        d.defunct = true;
        atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, true);
        g_object_unref(object);
    }
}

void apply_pending() {
    Shared& s = shared();
    std::optional<A11yTree> tree;
    {
        std::lock_guard lock(s.mutex);
        s.apply_queued = false;
        tree = std::move(s.pending);
        s.pending.reset();
    }
    if (!tree) return;
    Objects& o = objects();
    o.applying = true;
    update(*tree);
    o.applying = false;
}

gboolean apply_idle(gpointer) {
    apply_pending();
    return G_SOURCE_REMOVE;
}

// A bus that went away ends the bridge: nothing is built or sent any more.
gboolean check_bus(gpointer loop) {
    Objects& o = objects();
    if (o.bus && dbus_connection_get_is_connected(o.bus)) return G_SOURCE_CONTINUE;
    Shared& s = shared();
    s.serving = false;
    s.listeners = 0;
    s.key_listeners = 0;
    s.last_query = std::numeric_limits<std::int64_t>::min() / 2;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

void drop_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
GLogWriterOutput drop_structured(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

// Whether a bus could be reached without starting one: libdbus would otherwise try to launch a
// session bus of its own to ask it for the accessibility bus.
bool bus_address_known() {
    const char* accessibility = std::getenv("AT_SPI_BUS_ADDRESS");
    return (accessibility && *accessibility) || session_bus_address().has_value();
}

void serve() {
    // The bridge and its bus library report a missing or dead bus on standard error; a program
    // without a screen reader says nothing about it.
    g_log_set_default_handler(drop_message, nullptr);
    g_log_set_writer_func(drop_structured, nullptr, nullptr);
    if (!bus_address_known()) return;

    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = util_root;
    util->get_toolkit_name = util_toolkit_name;
    util->get_toolkit_version = util_toolkit_version;
    util->add_global_event_listener = util_add_listener;
    util->remove_global_event_listener = util_remove_listener;
    util->add_key_event_listener = util_add_key_listener;
    util->remove_key_event_listener = util_remove_key_listener;

    Objects& o = objects();
    o.root = new_node(node_type());
    data_of(o.root).is_root = true;
    atk_object_set_role(o.root, ATK_ROLE_APPLICATION);
    atk_object_set_name(o.root, shared().name.c_str());
    o.window = new_node(window_type());
    data_of(o.window).is_window = true;
    atk_object_set_role(o.window, ATK_ROLE_FRAME);
    atk_object_set_name(o.window, shared().name.c_str());
    data_of(o.root).children = {o.window};
    data_of(o.window).index_in_parent = 0;
    atk_object_set_parent(o.window, o.root);

    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return;
    o.bus = atspi_get_a11y_bus();
    if (!o.bus) return;
    dbus_connection_ref(o.bus);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add_seconds(kBusCheckSeconds, check_bus, loop);
    shared().serving = true;
    // A tree published before the bridge served is applied first.
    g_idle_add(apply_idle, nullptr);
    g_main_loop_run(loop);
}

}  // namespace

A11yBridge& A11yBridge::start(std::string application_name, std::function<void()> wake) {
    static A11yBridge* bridge = new A11yBridge;
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (!s.started) {
        s.started = true;
        s.name = std::move(application_name);
        s.wake = std::move(wake);
        // No thread: no bridge; the program runs on without one.
        (void)try_spawn_worker(kThreadName, serve);
    }
    return *bridge;
}

bool A11yBridge::listening() const {
    const Shared& s = shared();
    if (!s.serving.load(std::memory_order_relaxed)) return false;
    if (s.listeners.load(std::memory_order_relaxed) > 0) return true;
    return now_ns() - s.last_query.load(std::memory_order_relaxed) <=
           std::chrono::duration_cast<std::chrono::nanoseconds>(kQueryKeepsNodes).count();
}

void A11yBridge::publish(A11yTree tree) {
    Shared& s = shared();
    bool queue = false;
    {
        std::lock_guard lock(s.mutex);
        s.pending = std::move(tree);
        ++s.generation;
        if (s.serving && !s.apply_queued) queue = s.apply_queued = true;
    }
    s.published.notify_all();
    if (queue) g_idle_add(apply_idle, nullptr);
}

bool A11yBridge::listens_for_keys() const {
    const Shared& s = shared();
    return s.serving.load(std::memory_order_relaxed) && s.key_listeners.load(std::memory_order_relaxed) > 0;
}

bool A11yBridge::key_taken(const A11yKey& key) {
    if (!listens_for_keys()) return false;
    auto question = std::make_shared<KeyQuestion>();
    question->key = key;
    // Ahead of the trees waiting to be applied: the reader's answer is what the window waits for.
    g_idle_add_full(G_PRIORITY_HIGH, answer_key, new std::shared_ptr<KeyQuestion>(question), nullptr);
    std::unique_lock lock(question->mutex);
    question->answered_cv.wait_for(lock, kKeyAnswerWait, [&] { return question->answered; });
    return question->taken;
}

bool A11yBridge::connected() const { return shared().serving.load(); }

}  // namespace quorvel::platform
