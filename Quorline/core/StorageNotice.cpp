/*
 * Builds the wording of each storage notice and hands it to one installed callback, at most once
 * per kind. report marks the kind as shown under the lock, then either queues the details or
 * passes them to present, which posts to the main queue and builds the texts there. setPresenter
 * empties the queue through that same path. They share one locked state, and the presenter is
 * called with the lock released.
 */
#include "core/StorageNotice.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/L10n.h"
#include "platform/queues/MainQueue.h"

namespace StorageNotice {

namespace {

// The mutex guards the three other fields. A kind enters shown when it is reported, not when it
// appears on screen, so a report still in waiting also blocks repeats, and waiting holds at most
// one entry per kind.
struct State {
    std::mutex mutex;
    std::set<Kind> shown;
    std::vector<std::pair<Kind, QStringList>> waiting;
    Presenter presenter;
};

// Allocated once and never deleted, so a report made while static objects are destroyed at exit
// still finds a live mutex.
State& state() {
    static auto* s = new State();
    return *s;
}

}  // namespace

Texts texts(Kind kind, const QString& detail) { return texts(kind, QStringList{detail}); }

Texts texts(Kind kind, const QStringList& details) {
    // value() gives an empty string for an index past the end, so a caller may pass fewer details
    // than a kind can use.
    const QString detail = details.value(0);
    switch (kind) {
    case Kind::settingsUnreadable: {
        const QString title = L(QStringLiteral("Your settings could not be read"));
        const QString copy = details.value(1);
        // The two details are tested in the order both, only the copy, neither, only the settings
        // file. Once detail is tested alone, copy is known to be empty.
        if (!detail.isEmpty() && !copy.isEmpty())
            return {title, L(QStringLiteral("Quorline started with its default settings. The damaged settings file "
                                            "was kept as %1$@ and its damaged last good copy as %2$@."),
                             detail, copy)};
        if (!copy.isEmpty())
            return {title, L(QStringLiteral("Quorline started with its default settings. The damaged last good copy "
                                            "of the settings was kept as %@."),
                             copy)};
        if (detail.isEmpty()) return {title, L(QStringLiteral("Quorline started with its default settings."))};
        return {title, L(QStringLiteral("Quorline started with its default settings. The damaged settings file was "
                                        "kept as %@."),
                         detail)};
    }
    case Kind::cannotSave:
        return {L(QStringLiteral("Quorline cannot save your changes")),
                L(QStringLiteral("Your changes stay in effect until Quorline quits, but they cannot be written to "
                                 "disk (%@). Quorline will try again shortly and with your next change."),
                  detail)};
    case Kind::settingsTooLarge:
        return {L(QStringLiteral("This change was not saved")),
                L(QStringLiteral("With it your settings would be larger than %@, more than Quorline can read back. "
                                 "Shorten the vocabulary or the replacements and try again."),
                  detail)};
    case Kind::settingsLinkLeft:
        return {L(QStringLiteral("Your settings are now kept in their own file")),
                L(QStringLiteral("The settings file was a link to %@, which does not hold Quorline settings. "
                                 "Quorline left that file unchanged and saved its settings in place of the link."),
                  detail)};
    case Kind::settingsKeptElsewhere:
        return {L(QStringLiteral("Your settings cannot be saved in their file")),
                L(QStringLiteral("%1$@ cannot be replaced with your settings: something else is in its place. Your "
                                 "changes are kept in %2$@ and read from there at the next start. Move %1$@ away to "
                                 "have them saved in their file again."),
                  detail, details.value(1))};
    }
    return {};
}

namespace {

// Shown through the presenter installed when it runs, so a presenter
// removed meanwhile is never called.
void present(Kind kind, const QStringList& details) {
    MainQueue::async([kind, details] {
        Presenter presenter;
        {
            // Copies the presenter and releases the lock before the call, so a presenter that
            // itself calls report does not deadlock on this non-recursive mutex.
            State& s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            presenter = s.presenter;
        }
        // Translated when shown: the interface language is chosen after
        // the settings load.
        if (presenter) presenter(texts(kind, details));
    });
}

}  // namespace

void report(Kind kind, const QString& detail) { report(kind, QStringList{detail}); }

void report(Kind kind, const QStringList& details) {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Check and mark are one step under the lock: of two threads reporting cannotSave at once,
        // one goes on and the other returns here.
        if (!s.shown.insert(kind).second) return;
        if (!s.presenter) {
            s.waiting.emplace_back(kind, details);
            return;
        }
    }
    present(kind, details);
}

void setPresenter(Presenter presenter) {
    State& s = state();
    std::vector<std::pair<Kind, QStringList>> waiting;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.presenter = std::move(presenter);
        // Removing the presenter leaves waiting untouched for the next one installed.
        if (!s.presenter) return;
        waiting.swap(s.waiting);
    }
    for (const auto& [kind, detail] : waiting) present(kind, detail);
}

// Clearing shown lets every kind be reported again. A notice already posted to the main queue
// finds no presenter and shows nothing, unless another is installed by then.
void resetForTests() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.shown.clear();
    s.waiting.clear();
    s.presenter = nullptr;
}

}  // namespace StorageNotice
