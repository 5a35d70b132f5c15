// Connections: the Connections pane as the page's content, its switch in the
// page's header, and its setup pages shown in place of the list.
#include <QHBoxLayout>
#include <QPushButton>

#include "core/L10n.h"
#include "widgets/SettingsSwitch.h"
#include "windows/settings/ConnectionsPane.h"
#include "windows/settings/PluginSetupPage.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsWindow.h"

// The pane is created before its parts are placed, and its main switch goes into the page header,
// apart from the view. Setup pages come back through onSetup, and finishing one selects the
// Connections tab again.
QWidget* SettingsWindow::buildConnections() {
    connections = std::make_unique<ConnectionsPane>();
    connections->onSetup = [this](ConnectionsPane::PluginSetupPage& setup) {
        showConnectionSetup(setup.view(), setup.entry.id, L("Set up %@", setup.entry.name));
    };
    connections->onFinishSetup = [this] { select(QStringLiteral("Connections")); };
    return page(L("Connections"), {connections->view()}, connections->enabledCheck);
}

// Wraps a setup view in a page of its own with a back button. The tab id stays "Connections", so
// the setup counts as part of that tab, and the entry id records which one is open.
void SettingsWindow::showConnectionSetup(QWidget* setupView, const QString& entryID, const QString& title) {
    auto* back = SettingsControls::makeButton(L("‹ Connections"), QStringLiteral("connections-setup-back"), true);
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] { select(QStringLiteral("Connections")); });
    auto* navigation = new QWidget;
    auto* navigationLayout = new QHBoxLayout(navigation);
    navigationLayout->setContentsMargins(0, 0, 0, 0);
    navigationLayout->addWidget(back);
    navigationLayout->addStretch(1);
    QWidget* area = page(title, {setupView}, nullptr, navigation);
    area->setObjectName(QStringLiteral("settings-page-connection-setup"));
    area->setParent(paneContainer_);
    QPointer<QWidget> earlier = connectionSetup_;
    connectionSetup_ = area;
    display(area);
    // The earlier setup page goes only after the new one is displayed, and through the event loop,
    // since a handler of one of its widgets may still be running.
    if (earlier) earlier->deleteLater();
    currentTabID = QStringLiteral("Connections");
    currentConnectionSetupID = entryID;
}
