/*
 * Wraps the AT-SPI C library for tests. AtSpiElement holds a reference to one accessible, reads
 * its name, pid, role, states and actions, performs an action by name and searches its showing
 * descendants depth-first. AtSpiStateChanges listens for one state-change event type and records
 * the (name, value) pairs it hears, which announced checks after draining the main context.
 * connectToAccessibilityBus and accessibleApplication find an application's root by process id.
 * Errors are cleared and turn into empty strings or lists, -1, false or nothing found.
 */
#include "tests/Velmora/support/AtSpiClient.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <cctype>
#include <functional>

namespace velmora::test {
namespace {

// A glib string's text, freed; empty on an error, which is dropped.
std::string taken(gchar* text, GError* error) {
    // Takes ownership of both the text and the error; a null text gives an empty string.
    g_clear_error(&error);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

bool sameName(const std::string& a, const std::string& b) {
    // Case-insensitive character by character; strings of different lengths never match, so
    // "Press" matches "press" but not "pressed".
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Visits the showing elements below `from` in document order until `visit` says stop.
bool visitShowing(const AtSpiElement& from, const std::function<bool(const AtSpiElement&)>& visit,
                  int depth = 0) {
    // Subtrees deeper than 64 levels are reported as not found, so a tree that loops back on
    // itself still ends.
    if (depth > 64) {
        return false;
    }
    for (const AtSpiElement& child : from.children()) {
        // A child that is not showing is skipped together with its whole subtree.
        if (!child.hasState("showing")) {
            continue;
        }
        // The child is visited before its descendants, giving document order, and true from either
        // ends the whole walk.
        if (visit(child) || visitShowing(child, visit, depth + 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

AtSpiElement::AtSpiElement(void* object)
    : object_(g_object_ref(object), [](void* o) { g_object_unref(o); }) {}

std::string AtSpiElement::name() const {
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_name(static_cast<AtspiAccessible*>(object_.get()), &error);
    return taken(text, error);
}

pid_t AtSpiElement::processId() const {
    GError* error = nullptr;
    const guint pid =
        atspi_accessible_get_process_id(static_cast<AtspiAccessible*>(object_.get()), &error);
    const bool failed = error != nullptr;
    g_clear_error(&error);
    // -1 on error, which never equals a real process id in accessibleApplication.
    return failed ? -1 : pid_t(pid);
}

std::string AtSpiElement::role() const {
    GError* error = nullptr;
    gchar* text =
        atspi_accessible_get_role_name(static_cast<AtspiAccessible*>(object_.get()), &error);
    return taken(text, error);
}

std::vector<std::string> AtSpiElement::states() const {
    std::vector<std::string> names;
    AtspiStateSet* set =
        atspi_accessible_get_state_set(static_cast<AtspiAccessible*>(object_.get()));
    if (set == nullptr) {
        return names;
    }
    GArray* states = atspi_state_set_get_states(set);
    // Each state is turned into its enum nick, such as "showing", which is the form hasState and
    // visitShowing compare against.
    GEnumClass* type = G_ENUM_CLASS(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    for (guint i = 0; i < states->len; ++i) {
        const GEnumValue* value = g_enum_get_value(type, g_array_index(states, AtspiStateType, i));
        if (value != nullptr) {
            names.emplace_back(value->value_nick);
        }
    }
    g_type_class_unref(type);
    g_array_free(states, TRUE);
    g_object_unref(set);
    return names;
}

bool AtSpiElement::hasState(const std::string& state) const {
    const std::vector<std::string> all = states();
    return std::ranges::find(all, state) != all.end();
}

std::vector<std::string> AtSpiElement::actions() const {
    std::vector<std::string> names;
    AtspiAction* action =
        atspi_accessible_get_action_iface(static_cast<AtspiAccessible*>(object_.get()));
    if (action == nullptr) {
        return names;
    }
    GError* error = nullptr;
    // On an error the count is not trusted to be positive; the loop simply does not run then.
    const gint count = atspi_action_get_n_actions(action, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        gchar* text = atspi_action_get_action_name(action, i, &error);
        names.push_back(taken(text, error));
        // taken freed the error but only cleared its own copy of the pointer, so this one must be
        // reset before the next call reuses it.
        error = nullptr;
    }
    g_object_unref(action);
    return names;
}

bool AtSpiElement::perform(const std::string& name) const {
    const std::vector<std::string> names = actions();
    const auto at =
        std::ranges::find_if(names, [&](const std::string& n) { return sameName(n, name); });
    if (at == names.end()) {
        return false;
    }
    // The action interface is fetched again because actions released its own.
    AtspiAction* action =
        atspi_accessible_get_action_iface(static_cast<AtspiAccessible*>(object_.get()));
    if (action == nullptr) {
        return false;
    }
    GError* error = nullptr;
    const gboolean done = atspi_action_do_action(action, gint(at - names.begin()), &error);
    const bool failed = error != nullptr;
    g_clear_error(&error);
    g_object_unref(action);
    // Succeeds only if AT-SPI reports the action done and raised no error.
    return done && !failed;
}

std::vector<AtSpiElement> AtSpiElement::children() const {
    auto* object = static_cast<AtspiAccessible*>(object_.get());
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(object, &error);
    std::vector<AtSpiElement> found;
    // A failed count gives no children; a child that cannot be fetched is skipped, so positions in
    // the result may differ from AT-SPI's indices.
    if (error != nullptr) {
        g_clear_error(&error);
        return found;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        g_clear_error(&error);
        if (child != nullptr) {
            found.emplace_back(child);
            // The element took its own reference, so the one returned by AT-SPI is dropped here.
            g_object_unref(child);
        }
    }
    return found;
}

std::optional<AtSpiElement> AtSpiElement::find(const std::string& name,
                                               const std::string& role) const {
    return findIf([&](const AtSpiElement& element) {
        // The name must match exactly; an empty role matches any role.
        return element.name() == name && (role.empty() || element.role() == role);
    });
}

std::optional<AtSpiElement> AtSpiElement::findIf(
    const std::function<bool(const AtSpiElement&)>& matches) const {
    std::optional<AtSpiElement> found;
    visitShowing(*this, [&](const AtSpiElement& element) {
        if (matches(element)) {
            found = element;
        }
        // Returning true once found stops the walk, so the first match in document order is kept.
        return found.has_value();
    });
    return found;
}

std::vector<std::string> AtSpiElement::describeShowing() const {
    std::vector<std::string> lines;
    visitShowing(*this, [&](const AtSpiElement& element) {
        lines.push_back(element.role() + ": " + element.name());
        // Never stops, so every showing element below gives one "role: name" line.
        return false;
    });
    return lines;
}

AtSpiStateChanges::AtSpiStateChanges(const std::string& state)
    : type_("object:state-changed:" + state),
      listener_(atspi_event_listener_new([](AtspiEvent* event, void* self) { heard(event, self); },
                                         this, nullptr)) {
    GError* error = nullptr;
    // Registration errors are dropped; the object then simply hears nothing.
    atspi_event_listener_register(static_cast<AtspiEventListener*>(listener_), type_.c_str(),
                                  &error);
    g_clear_error(&error);
}

AtSpiStateChanges::~AtSpiStateChanges() {
    GError* error = nullptr;
    // Deregistered before the listener is released, so no event reaches a destroyed object.
    atspi_event_listener_deregister(static_cast<AtspiEventListener*>(listener_), type_.c_str(),
                                    &error);
    g_clear_error(&error);
    g_object_unref(listener_);
}

void AtSpiStateChanges::heard(void* raw, void* self) {
    auto* event = static_cast<AtspiEvent*>(raw);
    if (event->source != nullptr) {
        // Records the source's name and whether detail1 is set, the state's new value; events
        // without a source are ignored.
        static_cast<AtSpiStateChanges*>(self)->heard_.emplace_back(
            AtSpiElement(event->source).name(), event->detail1 != 0);
    }
    // The event is freed here once read.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

bool AtSpiStateChanges::announced(const std::string& name, bool value) {
    // The bus's messages come in through the main context.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return std::ranges::find(heard_, std::pair{name, value}) != heard_.end();
}

bool connectToAccessibilityBus() {
    const int status = atspi_init();
    // atspi_init returns 0 on success and 1 when already initialised; both leave the bus usable.
    return status == 0 || status == 1;
}

std::optional<AtSpiElement> accessibleApplication(pid_t pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) {
        return std::nullopt;
    }
    const AtSpiElement root(desktop);
    // root holds its own reference, so the desktop's is released at once.
    g_object_unref(desktop);
    for (const AtSpiElement& application : root.children()) {
        // The first application whose process id matches is returned; one whose id cannot be read
        // gives -1 and is passed over.
        if (application.processId() == pid) {
            return application;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::test
