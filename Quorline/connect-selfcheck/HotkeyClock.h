#pragma once
// A fake clock that is the hotkey router's environment: timers fire only
// inside advance, open answers at once, and the declaration and handler are
// what the test sets. Used by the Connect checks and by the settings
// renderer's plug-in setup walk. Main thread only.
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "connect-sessions/HotkeyRouter.h"

class HotkeyClock final : public HotkeyEnvironment {
public:
    class Token final : public HotkeyTimer {
    public:
        Token(quint64 due, std::function<void()> body) : due(due), body(std::move(body)) {}
        quint64 due;
        std::function<void()> body;
        bool cancelled = false;
    };
    struct Open {
        QString url;
        QString app;
    };

    quint64 t = 5000000000ull;
    std::vector<std::shared_ptr<Token>> timers;
    std::function<bool(pid_t, const Frontmost&)> resolve = [](pid_t peer, const Frontmost& f) {
        return f.pid && *f.pid == peer;
    };
    std::optional<HotkeyDeclaration> decl;
    std::optional<QString> handlerId;
    QList<Open> opened;
    QList<bool> activated;
    bool openResult = true;
    std::function<void(const QString&)> onOpen;
    int declarationReads = 0;
    int handlerLookups = 0;

    std::vector<std::shared_ptr<Token>> armed() const;
    void advance(int ms);

    quint64 now() const override { return t; }
    Timer after(int ms, std::function<void()> body) override;
    void cancel(const Timer& timer) override;
    bool resolves(pid_t peerPid, const Frontmost& app) override { return resolve(peerPid, app); }
    std::optional<HotkeyDeclaration> declaration(const QString&) override;
    std::optional<QString> handler(const QString&, const QString&) override;
    void open(const QString& url, const QString& appURL, bool activates, std::function<void(bool)> completion) override;
};
