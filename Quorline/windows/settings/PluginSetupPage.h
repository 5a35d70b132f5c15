#pragma once
// The two-step page of a client that needs something installed first: step
// 1 says how to get and turn on the plug-in or extension, step 2 connects
// and reports the result. Every action goes through the owning pane; a page
// whose pane is gone does nothing. Main thread only.
#include <QObject>
#include <QPointer>
#include <optional>

#include "windows/settings/ConnectionsPane.h"

class ConnectionsPane::PluginSetupPage : public QObject {
    Q_OBJECT
public:
    PluginSetupPage(ConnectCatalogEntry entry, ConnectionsPane* owner);
    ~PluginSetupPage() override;

    const ConnectCatalogEntry entry;
    QPointer<ConnectionsPane> owner;
    QPushButton* installButton = nullptr;
    QPushButton* connectButton = nullptr;
    QLabel* status = nullptr;
    WrappingLabel* note = nullptr;
    QLabel* safariState = nullptr;
    std::optional<bool> safariEnabled;
    bool connected = false;

    // Built on first use, then kept; the host reparents it into its page.
    QWidget* view();
    void refresh();
    // Asks again whether the Safari extension is on (Safari entries only).
    void checkSafari();
    void openPlugin();
    void connectClicked();

private:
    QWidget* build();
    bool isSafari() const { return entry.pluginKind == ConnectCatalogEntry::PluginKind::safariExtension; }

    QPointer<QWidget> view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
