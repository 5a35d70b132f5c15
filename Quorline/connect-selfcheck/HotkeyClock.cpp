/*
 * Keeps a virtual time in nanoseconds that moves only in advance, which steps to each due timer in
 * turn and runs its body at that timer's own due time. A body may schedule further timers, and
 * those due by the target still run in the same call.
 */
#include "connect-selfcheck/HotkeyClock.h"

#include <algorithm>

std::vector<std::shared_ptr<HotkeyClock::Token>> HotkeyClock::armed() const {
    std::vector<std::shared_ptr<Token>> out;
    for (const auto& t : timers)
        if (!t->cancelled) out.push_back(t);
    return out;
}

void HotkeyClock::advance(int ms) {
    const quint64 target = t + quint64(std::max(0, ms)) * 1000000ull;
    for (;;) {
        std::shared_ptr<Token> next;
        for (const auto& token : timers)  // the first scheduled wins a tie
            if (!token->cancelled && token->due <= target && (!next || token->due < next->due)) next = token;
        if (!next) break;
        t = std::max(t, next->due);
        // Marked before the body runs, so the token is never picked twice, even if the body calls
        // advance itself.
        next->cancelled = true;
        auto body = next->body;
        body();
    }
    t = target;
}

HotkeyEnvironment::Timer HotkeyClock::after(int ms, std::function<void()> body) {
    auto token = std::make_shared<Token>(t + quint64(std::max(0, ms)) * 1000000ull, std::move(body));
    timers.push_back(token);
    return token;
}

void HotkeyClock::cancel(const Timer& timer) {
    // A null timer or one of another type is ignored.
    if (auto token = std::dynamic_pointer_cast<Token>(timer)) token->cancelled = true;
}

std::optional<HotkeyDeclaration> HotkeyClock::declaration(const QString&) {
    ++declarationReads;
    return decl;
}

std::optional<QString> HotkeyClock::handler(const QString&, const QString&) {
    ++handlerLookups;
    return handlerId;
}

void HotkeyClock::open(const QString& url, const QString& appURL, bool activates, std::function<void(bool)> completion) {
    opened << Open{url, appURL};
    activated << activates;
    if (onOpen) onOpen(url);
    completion(openResult);
}
