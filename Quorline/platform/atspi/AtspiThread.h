#pragma once
// The one thread that owns libatspi, shared by the AT-SPI files of the
// platform layer (the library is not thread-safe): it runs a GLib main loop on
// a context of its own, follows "object:state-changed:focused", and performs
// every call handed to it. Included only by AT-SPI sources.
#include <atspi/atspi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QString>

#include "platform/atspi/AccessibleElement.h"

struct AccessibleElement::Impl {
    AtspiAccessible* object = nullptr;  // one reference held
    ~Impl();
};

namespace AtspiBus {

// Keeps every other thread off GLib's default context while it lives: taken
// at once when nobody runs that context, else its owner (the main thread's
// event loop) is handed a task that waits here. An owner that does not take
// the task within the bound is itself waiting (on this start, most often) and
// runs nothing meanwhile.
class DefaultContextHold {
public:
    explicit DefaultContextHold(bool ownerWaits) {
        if (ownerWaits) return;
        if ((acquired_ = g_main_context_acquire(context_))) return;
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_HIGH);
        g_source_set_callback(source, &DefaultContextHold::hold, new std::shared_ptr<State>(state_),
                              [](gpointer s) { delete static_cast<std::shared_ptr<State>*>(s); });
        g_source_attach(source, context_);
        g_source_unref(source);
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, std::chrono::seconds(2), [this] { return state_->holding; });
    }
    ~DefaultContextHold() {
        if (acquired_) g_main_context_release(context_);
        std::lock_guard lock(state_->mutex);
        state_->done = true;
        state_->changed.notify_all();
    }
    DefaultContextHold(const DefaultContextHold&) = delete;
    DefaultContextHold& operator=(const DefaultContextHold&) = delete;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool done = false;
    };

    static gboolean hold(gpointer data) {
        State& state = **static_cast<std::shared_ptr<State>*>(data);
        std::unique_lock lock(state.mutex);
        state.holding = true;
        state.changed.notify_all();
        state.changed.wait(lock, [&] { return state.done; });
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_ = g_main_context_default();
    bool acquired_ = false;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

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
        // A maker that owns the default context runs none of it while it waits here.
        const bool makerOwnsDefault = g_main_context_is_owner(g_main_context_default());
        std::promise<void> started;
        auto wait = started.get_future();
        std::thread([this, &started, makerOwnsDefault] { run(started, makerOwnsDefault); }).detach();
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

    void run(std::promise<void>& started, bool makerOwnsDefault) {
        id_ = std::this_thread::get_id();
        pthread_setname_np(pthread_self(), "atspi");
        ctx_ = g_main_context_new();
        g_main_context_push_thread_default(ctx_);
        {
            // atspi_init puts the bus on the default context until
            // atspi_set_main_context moves it here. Had another thread's loop
            // dispatched it meanwhile, the move would pull the bus's watch
            // from under that dispatch, and libdbus aborts the process.
            DefaultContextHold hold(makerOwnsDefault);
            if (atspi_init() < 0 || !atspi_get_a11y_bus()) {
                started.set_value();
                return;
            }
            atspi_set_main_context(ctx_);
        }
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

inline AccessibleElement wrap(AtspiAccessible* object) {
    auto impl = std::make_shared<AccessibleElement::Impl>();
    impl->object = ATSPI_ACCESSIBLE(g_object_ref(object));
    return AccessibleElement(impl);
}

inline bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set) return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

inline pid_t pidOf(AtspiAccessible* object) {
    GError* err = nullptr;
    const guint pid = atspi_accessible_get_process_id(object, &err);
    if (err) {
        g_error_free(err);
        return 0;
    }
    return static_cast<pid_t>(pid);
}

// Helpers for the thread's own work.

// Frees a GError when it goes out of scope; true while one is set.
struct Error {
    GError* e = nullptr;
    ~Error() {
        if (e) g_error_free(e);
    }
    GError** operator&() { return &e; }
    explicit operator bool() const { return e != nullptr; }
};

template <typename T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) g_object_unref(p);
    }
};

inline std::optional<AtspiRole> roleOf(AtspiAccessible* o) {
    Error err;
    const AtspiRole role = atspi_accessible_get_role(o, &err);
    if (err) return std::nullopt;
    return role;
}

inline bool isPasswordRole(AtspiAccessible* o) { return roleOf(o) == ATSPI_ROLE_PASSWORD_TEXT; }

// The element's text through its text interface; none without one.
inline std::optional<QString> textOf(AtspiAccessible* o) {
    Ref<AtspiText> text{atspi_accessible_get_text_iface(o)};
    if (!text.p) return std::nullopt;
    Error err;
    const gint count = atspi_text_get_character_count(text.p, &err);
    if (err) return std::nullopt;
    Error err2;
    gchar* chars = atspi_text_get_text(text.p, 0, count, &err2);
    std::optional<QString> result;
    if (!err2 && chars) result = QString::fromUtf8(chars);
    g_free(chars);
    return result;
}

// The applications on the bus as (element, pid), each holding one reference.
inline std::vector<std::pair<AtspiAccessible*, pid_t>> busApplications() {
    std::vector<std::pair<AtspiAccessible*, pid_t>> apps;
    Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
    if (!desktop.p) return apps;
    Error err;
    const gint count = atspi_accessible_get_child_count(desktop.p, &err);
    if (err) return apps;
    for (gint i = 0; i < count; ++i) {
        Error childErr;
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.p, i, &childErr);
        if (childErr || !app) continue;
        apps.emplace_back(app, pidOf(app));
    }
    return apps;
}

}  // namespace AtspiBus
