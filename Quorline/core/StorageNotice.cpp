#include "core/StorageNotice.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/L10n.h"
#include "platform/queues/MainQueue.h"

namespace StorageNotice {

namespace {

struct State {
    std::mutex mutex;
    std::set<Kind> shown;
    std::vector<std::pair<Kind, QString>> waiting;
    Presenter presenter;
};

State& state() {
    static auto* s = new State();
    return *s;
}

}  // namespace

Texts texts(Kind kind, const QString& detail) {
    switch (kind) {
    case Kind::settingsUnreadable:
        if (detail.isEmpty())
            return {L(QStringLiteral("Your settings could not be read")),
                    L(QStringLiteral("Quorline started with its default settings."))};
        return {L(QStringLiteral("Your settings could not be read")),
                L(QStringLiteral("Quorline started with its default settings. The damaged settings file was kept "
                                 "as %@."),
                  detail)};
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
    }
    return {};
}

namespace {

// Shown through the presenter installed when it runs, so a presenter
// removed meanwhile is never called.
void present(Kind kind, const QString& detail) {
    MainQueue::async([kind, detail] {
        Presenter presenter;
        {
            State& s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            presenter = s.presenter;
        }
        // Translated when shown: the interface language is chosen after
        // the settings load.
        if (presenter) presenter(texts(kind, detail));
    });
}

}  // namespace

void report(Kind kind, const QString& detail) {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.shown.insert(kind).second) return;
        if (!s.presenter) {
            s.waiting.emplace_back(kind, detail);
            return;
        }
    }
    present(kind, detail);
}

void setPresenter(Presenter presenter) {
    State& s = state();
    std::vector<std::pair<Kind, QString>> waiting;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.presenter = std::move(presenter);
        if (!s.presenter) return;
        waiting.swap(s.waiting);
    }
    for (const auto& [kind, detail] : waiting) present(kind, detail);
}

void resetForTests() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.shown.clear();
    s.waiting.clear();
    s.presenter = nullptr;
}

}  // namespace StorageNotice
