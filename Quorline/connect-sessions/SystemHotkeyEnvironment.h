#pragma once
// The hotkey router's real environment: the monotonic clock, timers on the
// main queue, /proc ancestry, the declarations in desktop entries (or
// application bundles), and the entry that opens a URL scheme: the
// application's own when it handles the scheme, else the desktop's default
// handler, started by its Exec line without a shell. Main thread only.
#include "connect-sessions/HotkeyEnvironment.h"

class SystemHotkeyEnvironment final : public HotkeyEnvironment {
public:
    quint64 now() const override;
    Timer after(int ms, std::function<void()> body) override;
    void cancel(const Timer& timer) override;
    bool resolves(pid_t peerPid, const Frontmost& app) override;
    std::optional<HotkeyDeclaration> declaration(const QString& bundleURL) override;
    // The entry's id without ".desktop", or the bundle id of its program's
    // bundle when that lies in one.
    std::optional<QString> handler(const QString& url, const QString& appURL) override;
    // Starts that entry only when it is the application's: the entry at
    // appURL, or one whose program lies inside the bundle at appURL. The
    // handler decides itself whether it comes to the front.
    void open(const QString& url, const QString& appURL, bool activates, std::function<void(bool)> completion) override;
};
