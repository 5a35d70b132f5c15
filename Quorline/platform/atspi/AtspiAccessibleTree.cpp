// Other applications' element trees through libatspi, on the accessibility
// thread (AtspiThread.h). Bus roles and interfaces are told in the platform's
// attribute vocabulary (AccessibleTree.h).
#include <algorithm>

#include "platform/atspi/AccessibleTree.h"
#include "platform/atspi/AtspiThread.h"
#include "platform/desktop/AppBundle.h"
#include "platform/process/ProcessTable.h"

using namespace AtspiBus;

namespace {

AtspiAccessible* obj(const AccessibleElement& element) { return element.impl() ? element.impl()->object : nullptr; }

QString roleName(AtspiAccessible* o, AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_APPLICATION: return QStringLiteral("AXApplication");
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG: return QStringLiteral("AXWindow");
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX: return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON: return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_ENTRY: return QStringLiteral("AXTextField");
    case ATSPI_ROLE_TEXT:
        return hasState(o, ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_TERMINAL: return QStringLiteral("AXTextArea");
    case ATSPI_ROLE_COMBO_BOX: return QStringLiteral("AXComboBox");
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC: return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_GROUPING: return QStringLiteral("AXGroup");
    case ATSPI_ROLE_SCROLL_PANE: return QStringLiteral("AXScrollArea");
    case ATSPI_ROLE_SCROLL_BAR: return QStringLiteral("AXScrollBar");
    case ATSPI_ROLE_SLIDER: return QStringLiteral("AXSlider");
    case ATSPI_ROLE_MENU_BAR: return QStringLiteral("AXMenuBar");
    case ATSPI_ROLE_MENU: return QStringLiteral("AXMenu");
    case ATSPI_ROLE_MENU_ITEM: return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_LIST: return QStringLiteral("AXList");
    case ATSPI_ROLE_TABLE: return QStringLiteral("AXTable");
    case ATSPI_ROLE_IMAGE: return QStringLiteral("AXImage");
    case ATSPI_ROLE_LINK: return QStringLiteral("AXLink");
    case ATSPI_ROLE_PAGE_TAB_LIST: return QStringLiteral("AXTabGroup");
    default: break;
    }
    gchar* name = atspi_role_get_name(role);
    const QString text = name ? QString::fromUtf8(name) : QStringLiteral("unknown");
    g_free(name);
    return text;
}

QString nameOf(AtspiAccessible* o) {
    Error err;
    gchar* name = atspi_accessible_get_name(o, &err);
    const QString text = (!err && name) ? QString::fromUtf8(name) : QString();
    g_free(name);
    return text;
}

QString descriptionOf(AtspiAccessible* o) {
    Error err;
    gchar* text = atspi_accessible_get_description(o, &err);
    const QString result = (!err && text) ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

std::optional<QString> numericValueOf(AtspiAccessible* o) {
    Ref<AtspiValue> value{atspi_accessible_get_value_iface(o)};
    if (!value.p) return std::nullopt;
    Error err;
    const gdouble v = atspi_value_get_current_value(value.p, &err);
    if (err) return std::nullopt;
    return QString::number(v, 'g', 15);
}

std::optional<QRectF> extentsOf(AtspiAccessible* o) {
    Ref<AtspiComponent> component{atspi_accessible_get_component_iface(o)};
    if (!component.p) return std::nullopt;
    Error err;
    AtspiRect* r = atspi_component_get_extents(component.p, ATSPI_COORD_TYPE_SCREEN, &err);
    std::optional<QRectF> result;
    if (!err && r) result = QRectF(r->x, r->y, r->width, r->height);
    g_free(r);
    return result;
}

QString identifierOf(AtspiAccessible* app, pid_t pid) {
    if (const auto exe = ProcessTable::executablePath(pid))
        if (const auto bundle = AppBundle::nearestContaining(*exe))
            if (const auto id = AppBundle::identifier(*bundle)) return *id;
    return nameOf(app);
}

template <typename T>
T onBus(std::function<T()> fn, T fallback) {
    return AtspiThread::shared().call<T>(std::move(fn), std::move(fallback));
}

std::optional<AccessibleElement> applicationElement(pid_t pid) {
    std::optional<AccessibleElement> found;
    for (auto [app, appPid] : busApplications()) {
        if (!found && appPid == pid) found = wrap(app);
        g_object_unref(app);
    }
    return found;
}

}  // namespace

namespace AccessibleTree {

std::vector<Application> applications() {
    return onBus<std::vector<Application>>(
        [] {
            std::vector<Application> list;
            for (auto [app, pid] : busApplications()) {
                if (pid > 0) list.push_back(Application{pid, nameOf(app), identifierOf(app, pid)});
                g_object_unref(app);
            }
            return list;
        },
        {});
}

std::optional<Application> applicationOf(pid_t pid) {
    for (const Application& app : applications())
        if (app.pid == pid) return app;
    return std::nullopt;
}

std::optional<AccessibleElement> application(pid_t pid) {
    return onBus<std::optional<AccessibleElement>>([pid] { return applicationElement(pid); }, std::nullopt);
}

std::optional<AccessibleElement> focusedWindow(pid_t pid) {
    return onBus<std::optional<AccessibleElement>>(
        [pid]() -> std::optional<AccessibleElement> {
            const auto app = applicationElement(pid);
            if (!app) return std::nullopt;
            AtspiAccessible* a = obj(*app);
            Error err;
            const gint count = atspi_accessible_get_child_count(a, &err);
            if (err) return std::nullopt;
            std::optional<AccessibleElement> showing;
            for (gint i = 0; i < count; ++i) {
                Error childErr;
                Ref<AtspiAccessible> child{atspi_accessible_get_child_at_index(a, i, &childErr)};
                if (childErr || !child.p) continue;
                if (hasState(child.p, ATSPI_STATE_ACTIVE)) return wrap(child.p);
                if (!showing && hasState(child.p, ATSPI_STATE_SHOWING)) showing = wrap(child.p);
            }
            return showing;
        },
        std::nullopt);
}

std::optional<QString> role(const AccessibleElement& element) {
    AtspiAccessible* o = obj(element);
    if (!o) return std::nullopt;
    return onBus<std::optional<QString>>(
        [o]() -> std::optional<QString> {
            const auto r = roleOf(o);
            if (!r) return std::nullopt;
            return roleName(o, *r);
        },
        std::nullopt);
}

std::optional<QString> subrole(const AccessibleElement& element) {
    AtspiAccessible* o = obj(element);
    if (!o) return std::nullopt;
    return onBus<std::optional<QString>>(
        [o]() -> std::optional<QString> {
            if (isPasswordRole(o)) return QStringLiteral("AXSecureTextField");
            return std::nullopt;
        },
        std::nullopt);
}

QStringList attributeNames(const AccessibleElement& element) {
    AtspiAccessible* o = obj(element);
    if (!o) return {};
    return onBus<QStringList>(
        [o] {
            const auto r = roleOf(o);
            if (!r) return QStringList{};
            QStringList names{QStringLiteral("AXRole")};
            if (*r == ATSPI_ROLE_PASSWORD_TEXT) names << QStringLiteral("AXSubrole");
            names << QStringLiteral("AXTitle") << QStringLiteral("AXDescription") << QStringLiteral("AXEnabled")
                  << QStringLiteral("AXParent") << QStringLiteral("AXChildren");
            if (*r == ATSPI_ROLE_APPLICATION) names << QStringLiteral("AXWindows") << QStringLiteral("AXFocusedWindow");
            if (hasState(o, ATSPI_STATE_FOCUSABLE)) names << QStringLiteral("AXFocused");
            if (Ref<AtspiComponent> c{atspi_accessible_get_component_iface(o)}; c.p)
                names << QStringLiteral("AXPosition") << QStringLiteral("AXSize");
            if (Ref<AtspiText> t{atspi_accessible_get_text_iface(o)}; t.p)
                names << QStringLiteral("AXValue") << QStringLiteral("AXNumberOfCharacters")
                      << QStringLiteral("AXSelectedTextRange");
            else if (Ref<AtspiValue> v{atspi_accessible_get_value_iface(o)}; v.p)
                names << QStringLiteral("AXValue") << QStringLiteral("AXMinValue") << QStringLiteral("AXMaxValue");
            return names;
        },
        {});
}

QStringList parameterizedAttributeNames(const AccessibleElement& element) {
    AtspiAccessible* o = obj(element);
    if (!o) return {};
    return onBus<QStringList>(
        [o] {
            Ref<AtspiText> t{atspi_accessible_get_text_iface(o)};
            return t.p ? QStringList{QStringLiteral("AXBoundsForRange")} : QStringList{};
        },
        {});
}

std::optional<QString> stringAttribute(const AccessibleElement& element, const QString& name) {
    AtspiAccessible* o = obj(element);
    if (!o) return std::nullopt;
    return onBus<std::optional<QString>>(
        [o, name]() -> std::optional<QString> {
            if (name == QLatin1String("AXValue")) {
                if (isPasswordRole(o)) return std::nullopt;
                if (auto text = textOf(o)) return text;
                return numericValueOf(o);
            }
            const QString text = name == QLatin1String("AXTitle")         ? nameOf(o)
                                 : name == QLatin1String("AXDescription") ? descriptionOf(o)
                                                                          : QString();
            if (text.isEmpty()) return std::nullopt;
            return text;
        },
        std::nullopt);
}

std::optional<QRectF> frame(const AccessibleElement& element) {
    AtspiAccessible* o = obj(element);
    if (!o) return std::nullopt;
    return onBus<std::optional<QRectF>>([o] { return extentsOf(o); }, std::nullopt);
}

std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& element) {
    AtspiAccessible* o = obj(element);
    if (!o) return std::nullopt;
    // A pair, not an optional list: the compiler's flow analysis of the
    // latter through the promise gives a false warning.
    auto [read, list] = onBus<std::pair<bool, std::vector<AccessibleElement>>>(
        [o]() -> std::pair<bool, std::vector<AccessibleElement>> {
            Error err;
            const gint count = atspi_accessible_get_child_count(o, &err);
            if (err) return {false, {}};
            std::vector<AccessibleElement> found;
            for (gint i = 0; i < count; ++i) {
                Error childErr;
                Ref<AtspiAccessible> child{atspi_accessible_get_child_at_index(o, i, &childErr)};
                if (!childErr && child.p) found.push_back(wrap(child.p));
            }
            return {true, std::move(found)};
        },
        {false, {}});
    if (!read) return std::nullopt;
    return std::move(list);
}

Bounds boundsForRange(const AccessibleElement& element, long long length) {
    AtspiAccessible* o = obj(element);
    if (!o) return Bounds{-1, std::nullopt};
    return onBus<Bounds>(
        [o, length] {
            Ref<AtspiText> text{atspi_accessible_get_text_iface(o)};
            if (!text.p) return Bounds{-1, std::nullopt};
            Error err;
            AtspiRect* r =
                atspi_text_get_range_extents(text.p, 0, static_cast<gint>(length), ATSPI_COORD_TYPE_SCREEN, &err);
            Bounds b;
            if (err || !r) {
                b.code = -1;
            } else {
                b.rect = QRectF(r->x, r->y, r->width, r->height).normalized();
            }
            g_free(r);
            return b;
        },
        Bounds{-1, std::nullopt});
}

bool setFocused(const AccessibleElement& element) {
    AtspiAccessible* o = obj(element);
    if (!o) return false;
    return onBus<bool>(
        [o] {
            Ref<AtspiComponent> c{atspi_accessible_get_component_iface(o)};
            if (!c.p) return false;
            Error err;
            const bool ok = atspi_component_grab_focus(c.p, &err);
            return ok && !err;
        },
        false);
}

bool setCaret(const AccessibleElement& element, long long utf16Offset) {
    AtspiAccessible* o = obj(element);
    if (!o) return false;
    return onBus<bool>(
        [o, utf16Offset] {
            const auto value = textOf(o);
            Ref<AtspiText> text{atspi_accessible_get_text_iface(o)};
            if (!value || !text.p) return false;
            // The bus counts code points.
            const long long units = std::clamp<long long>(utf16Offset, 0, value->size());
            const long long points = static_cast<long long>(value->left(static_cast<int>(units)).toUcs4().size());
            Error err;
            const bool ok = atspi_text_set_caret_offset(text.p, static_cast<gint>(points), &err);
            return ok && !err;
        },
        false);
}

bool setText(const AccessibleElement& element, const QString& value) {
    AtspiAccessible* o = obj(element);
    if (!o) return false;
    return onBus<bool>(
        [o, value] {
            Ref<AtspiEditableText> editable{atspi_accessible_get_editable_text_iface(o)};
            if (!editable.p) return false;
            Error err;
            const bool ok = atspi_editable_text_set_text_contents(editable.p, value.toUtf8().constData(), &err);
            return ok && !err;
        },
        false);
}

}  // namespace AccessibleTree
