// Other applications' focused element and text through libatspi, on the
// accessibility thread (AtspiThread.h).
#include "platform/atspi/Accessibility.h"
#include "platform/atspi/AccessibleElement.h"
#include "platform/atspi/AtspiThread.h"
#include "platform/x11/ActiveWindow.h"

using namespace AtspiBus;

namespace {

constexpr int kWalkLimit = 600;  // elements looked at when the focus is not known

// Depth-first, children in order, at most kWalkLimit elements.
AtspiAccessible* findFocused(AtspiAccessible* node, int& budget) {
    if (budget-- <= 0) return nullptr;
    if (hasState(node, ATSPI_STATE_FOCUSED)) return ATSPI_ACCESSIBLE(g_object_ref(node));
    GError* err = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &err);
    if (err) {
        g_error_free(err);
        return nullptr;
    }
    for (gint i = 0; i < count && budget > 0; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &err);
        if (err) {
            g_error_free(err);
            err = nullptr;
            continue;
        }
        if (!child) continue;
        AtspiAccessible* found = findFocused(child, budget);
        g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

std::optional<AccessibleElement> focusedOf(std::optional<pid_t> pid) {
    AtspiAccessible* tracked = AtspiThread::shared().focused();
    if (tracked && hasState(tracked, ATSPI_STATE_FOCUSED) && (!pid || pidOf(tracked) == *pid)) return wrap(tracked);
    if (!pid) return std::nullopt;
    std::optional<AccessibleElement> result;
    for (auto [app, appPid] : busApplications()) {
        if (!result && appPid == *pid) {
            int budget = kWalkLimit;
            if (AtspiAccessible* found = findFocused(app, budget)) {
                result = wrap(found);
                g_object_unref(found);
            }
        }
        g_object_unref(app);
    }
    return result;
}

}  // namespace

AccessibleElement::Impl::~Impl() {
    AtspiAccessible* o = object;
    // The library's bookkeeping belongs to its thread.
    if (o) AtspiThread::shared().async([o] { g_object_unref(o); });
}

bool AccessibleElement::operator==(const AccessibleElement& other) const {
    return impl_ && other.impl_ && impl_->object == other.impl_->object;
}

namespace Accessible {
QString identity(const AccessibleElement& element) {
    const auto* object = element.impl() ? element.impl()->object : nullptr;
    return QStringLiteral("atspi:") + QString::number(reinterpret_cast<quintptr>(object), 16);
}
}  // namespace Accessible

namespace AccessibleText {
long long utf16Offset(const QString& text, long long cp) {
    if (cp <= 0) return cp;
    long long unit = 0, seen = 0;
    const long long n = text.size();
    while (unit < n && seen < cp) {
        unit += (text.at(unit).isHighSurrogate() && unit + 1 < n && text.at(unit + 1).isLowSurrogate()) ? 2 : 1;
        ++seen;
    }
    return unit + (cp - seen);
}
}  // namespace AccessibleText

namespace Accessible {

void setTimeout(double seconds) { AtspiThread::shared().setTimeoutMs(static_cast<int>(seconds * 1000 + 0.5)); }

std::optional<AccessibleElement> focusedElement(pid_t pid) {
    return AtspiThread::shared().call<std::optional<AccessibleElement>>([pid] { return focusedOf(pid); }, std::nullopt);
}

std::optional<AccessibleElement> focusedElement() {
    return AtspiThread::shared().call<std::optional<AccessibleElement>>([] { return focusedOf(std::nullopt); },
                                                                        std::nullopt);
}

bool isPasswordField(const AccessibleElement& element) {
    AtspiAccessible* o = element.impl()->object;
    return AtspiThread::shared().call<bool>([o] { return isPasswordRole(o); }, false);
}

Roles roles(const AccessibleElement& element) {
    AtspiAccessible* o = element.impl()->object;
    return AtspiThread::shared().call<Roles>(
        [o] {
            GError* err = nullptr;
            const AtspiRole role = atspi_accessible_get_role(o, &err);
            if (err) {
                g_error_free(err);
                return Roles{};
            }
            switch (role) {
            case ATSPI_ROLE_PASSWORD_TEXT:
                return Roles{QStringLiteral("AXTextField"), QStringLiteral("AXSecureTextField")};
            case ATSPI_ROLE_ENTRY: return Roles{QStringLiteral("AXTextField"), std::nullopt};
            case ATSPI_ROLE_TEXT:
                return Roles{
                    hasState(o, ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField"),
                    std::nullopt};
            case ATSPI_ROLE_PARAGRAPH:
            case ATSPI_ROLE_DOCUMENT_TEXT:
            case ATSPI_ROLE_TERMINAL: return Roles{QStringLiteral("AXTextArea"), std::nullopt};
            case ATSPI_ROLE_COMBO_BOX: return Roles{QStringLiteral("AXComboBox"), std::nullopt};
            default: return Roles{};
            }
        },
        Roles{});
}

std::optional<QString> textValue(const AccessibleElement& element) {
    AtspiAccessible* o = element.impl()->object;
    // A pair, not an optional string: the compiler's flow analysis of the
    // latter through the promise gives a false warning.
    const auto [read, value] = AtspiThread::shared().call<std::pair<bool, QString>>(
        [o]() -> std::pair<bool, QString> {
            if (isPasswordRole(o)) return {false, {}};
            const auto text = textOf(o);
            return {text.has_value(), text.value_or(QString())};
        },
        {false, {}});
    if (!read) return std::nullopt;
    return value;
}

std::optional<Range> selectedRange(const AccessibleElement& element, const QString& value) {
    AtspiAccessible* o = element.impl()->object;
    return AtspiThread::shared().call<std::optional<Range>>(
        [o, &value]() -> std::optional<Range> {
            AtspiText* text = atspi_accessible_get_text_iface(o);
            if (!text) return std::nullopt;
            GError* err = nullptr;
            std::optional<Range> range;
            const gint selections = atspi_text_get_n_selections(text, &err);
            if (!err && selections > 0) {
                AtspiRange* r = atspi_text_get_selection(text, 0, &err);
                if (!err && r) {
                    const long long a = AccessibleText::utf16Offset(value, std::min(r->start_offset, r->end_offset));
                    const long long b = AccessibleText::utf16Offset(value, std::max(r->start_offset, r->end_offset));
                    range = Range{a, b - a};
                }
                g_free(r);
            }
            if (err) g_error_free(err), err = nullptr;
            if (!range) {
                const gint caret = atspi_text_get_caret_offset(text, &err);
                if (!err) range = Range{AccessibleText::utf16Offset(value, caret), 0};
            }
            if (err) g_error_free(err);
            g_object_unref(text);
            return range;
        },
        std::nullopt);
}

}  // namespace Accessible

namespace Accessibility {
bool isSecureInputEnabled() {
    const auto pid = ActiveWindow::pid();
    const auto element = pid ? Accessible::focusedElement(*pid) : Accessible::focusedElement();
    return element && Accessible::isPasswordField(*element);
}
}  // namespace Accessibility
