// AT-SPI through libatspi. The library is not thread-safe, so one thread owns
// it: it runs a GLib main loop on a context of its own, follows
// "object:state-changed:focused", and performs every call handed to it.
#include <atspi/atspi.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/AccessibleElement.h"
#include "platform/Accessibility.h"
#include "platform/ActiveWindow.h"

struct AccessibleElement::Impl {
    AtspiAccessible* object = nullptr;  // one reference held
    ~Impl();
};

namespace {

constexpr int kWalkLimit = 600;  // elements looked at when the focus is not known

class AtspiThread {
public:
    static AtspiThread& shared() {
        static auto* t = new AtspiThread();
        return *t;
    }

    // Runs fn on the thread and waits for it.
    template <typename T>
    T call(std::function<T()> fn, T fallback) {
        if (!ready_) return fallback;
        if (std::this_thread::get_id() == id_) return fn();
        std::promise<T> done;
        auto future = done.get_future();
        auto* task = new std::function<void()>([&] { done.set_value(fn()); });
        g_main_context_invoke_full(ctx_, G_PRIORITY_DEFAULT, &AtspiThread::runTask, task, nullptr);
        return future.get();
    }

    void async(std::function<void()> fn) {
        if (!ready_) return;
        auto* task = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(ctx_, G_PRIORITY_DEFAULT, &AtspiThread::runTask, task, nullptr);
    }

    void setTimeoutMs(int ms) {
        timeoutMs_.store(ms);
        async([ms] { atspi_set_timeout(ms, 0); });
    }

    // Thread only.
    AtspiAccessible* focused() const { return focused_; }

private:
    AtspiThread() {
        std::promise<void> started;
        auto wait = started.get_future();
        std::thread([this, &started] { run(started); }).detach();
        wait.wait();
    }

    static gboolean runTask(gpointer data) {
        auto* task = static_cast<std::function<void()>*>(data);
        (*task)();
        delete task;
        return G_SOURCE_REMOVE;
    }

    static void onFocus(AtspiEvent* event, void* data) {
        auto* self = static_cast<AtspiThread*>(data);
        if (!event->source) return;
        if (event->detail1) {
            if (self->focused_) g_object_unref(self->focused_);
            self->focused_ = ATSPI_ACCESSIBLE(g_object_ref(event->source));
        } else if (self->focused_ == event->source) {
            g_object_unref(self->focused_);
            self->focused_ = nullptr;
        }
    }

    void run(std::promise<void>& started) {
        id_ = std::this_thread::get_id();
        pthread_setname_np(pthread_self(), "atspi");
        ctx_ = g_main_context_new();
        g_main_context_push_thread_default(ctx_);
        if (atspi_init() < 0 || !atspi_get_a11y_bus()) {
            started.set_value();
            return;
        }
        atspi_set_main_context(ctx_);
        atspi_set_timeout(timeoutMs_.load(), 0);
        AtspiEventListener* listener = atspi_event_listener_new(&AtspiThread::onFocus, this, nullptr);
        atspi_event_listener_register(listener, "object:state-changed:focused", nullptr);
        ready_ = true;
        started.set_value();
        GMainLoop* loop = g_main_loop_new(ctx_, FALSE);
        g_main_loop_run(loop);
    }

    std::thread::id id_;
    GMainContext* ctx_ = nullptr;
    std::atomic<bool> ready_{false};
    std::atomic<int> timeoutMs_{50};
    AtspiAccessible* focused_ = nullptr;
};

AccessibleElement wrap(AtspiAccessible* object) {
    auto impl = std::make_shared<AccessibleElement::Impl>();
    impl->object = ATSPI_ACCESSIBLE(g_object_ref(object));
    return AccessibleElement(impl);
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set) return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

pid_t pidOf(AtspiAccessible* object) {
    GError* err = nullptr;
    const guint pid = atspi_accessible_get_process_id(object, &err);
    if (err) {
        g_error_free(err);
        return 0;
    }
    return static_cast<pid_t>(pid);
}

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
    if (tracked && hasState(tracked, ATSPI_STATE_FOCUSED) && (!pid || pidOf(tracked) == *pid))
        return wrap(tracked);
    if (!pid) return std::nullopt;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    std::optional<AccessibleElement> result;
    GError* err = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop, &err);
    if (err) g_error_free(err), err = nullptr;
    for (gint i = 0; i < apps && !result; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &err);
        if (err) {
            g_error_free(err);
            err = nullptr;
            continue;
        }
        if (!app) continue;
        if (pidOf(app) == *pid) {
            int budget = kWalkLimit;
            if (AtspiAccessible* found = findFocused(app, budget)) {
                result = wrap(found);
                g_object_unref(found);
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return result;
}

bool isPassword(AtspiAccessible* object) {
    GError* err = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &err);
    if (err) {
        g_error_free(err);
        return false;
    }
    return role == ATSPI_ROLE_PASSWORD_TEXT;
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
    return AtspiThread::shared().call<std::optional<AccessibleElement>>([pid] { return focusedOf(pid); },
                                                                       std::nullopt);
}

std::optional<AccessibleElement> focusedElement() {
    return AtspiThread::shared().call<std::optional<AccessibleElement>>([] { return focusedOf(std::nullopt); },
                                                                       std::nullopt);
}

bool isPasswordField(const AccessibleElement& element) {
    AtspiAccessible* o = element.impl()->object;
    return AtspiThread::shared().call<bool>([o] { return isPassword(o); }, false);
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
            case ATSPI_ROLE_PASSWORD_TEXT: return Roles{QStringLiteral("AXTextField"), QStringLiteral("AXSecureTextField")};
            case ATSPI_ROLE_ENTRY: return Roles{QStringLiteral("AXTextField"), std::nullopt};
            case ATSPI_ROLE_TEXT:
                return Roles{hasState(o, ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
                                                                  : QStringLiteral("AXTextField"),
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
            if (isPassword(o)) return {false, {}};
            AtspiText* text = atspi_accessible_get_text_iface(o);
            if (!text) return {false, {}};
            GError* err = nullptr;
            std::pair<bool, QString> result{false, {}};
            const gint count = atspi_text_get_character_count(text, &err);
            if (!err) {
                gchar* chars = atspi_text_get_text(text, 0, count, &err);
                if (!err && chars) result = {true, QString::fromUtf8(chars)};
                g_free(chars);
            }
            if (err) g_error_free(err);
            g_object_unref(text);
            return result;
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
