#pragma once
// The hotkey router's real environment: the monotonic clock, timers on the
// main queue, /proc ancestry, the declarations in application bundles, and
// the desktop's default handler of a URL scheme (a desktop entry), started
// by its Exec line without a shell. Main thread only.
#include "connect-sessions/HotkeyEnvironment.h"

class SystemHotkeyEnvironment final : public HotkeyEnvironment {
public:
    quint64 now() const override;
    Timer after(int ms, std::function<void()> body) override;
    void cancel(const Timer& timer) override;
    bool resolves(pid_t peerPid, const Frontmost& app) override;
    std::optional<HotkeyDeclaration> declaration(const QString& bundleURL) override;
    // The bundle id of the handler's program when it lies in a bundle, else
    // the entry's own id (".desktop" at its end, so never a bundle id).
    std::optional<QString> handler(const QString& url) override;
    // Starts the scheme's handler only when its program lies inside appURL.
    // The handler decides itself whether it comes to the front.
    void open(const QString& url, const QString& appURL, bool activates, std::function<void(bool)> completion) override;
};
