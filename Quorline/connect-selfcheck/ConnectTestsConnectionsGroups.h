#pragma once
// The check groups of the Connections suite and the fixtures they share
// (some also used by the clients suite). Main thread only.
#include <QString>
#include <optional>
#include <vector>

#include "connect/ConnectCatalog.h"
#include "connect/ConnectCodeInfo.h"
#include "connect/ConnectRecords.h"

namespace ConnectTestsConnections {

// A client application's download page; only compared against.
const QString& page();
// The code signature of Obsidian's renderer helper.
const ConnectCodeInfo& renderer();
// A new folder "quorline-conn-<UUID>" in the temporary folder.
QString tempDir();
// A fictitious reader application: id "reader", bundle id
// "com.example.reader.app", category "Reader", developer "Example".
ConnectCatalogEntry entry(bool plugin = false, const std::optional<QString>& url = page(),
                          const std::vector<QString>& clients = {QStringLiteral("com.example.reader")},
                          const std::optional<QString>& wakeTemplate = std::nullopt, bool activates = true,
                          const std::optional<QString>& hint = std::nullopt);
// "obsidian://quorline-connect?requestId={id}&v=1".
const QString& obsidianTemplate();
// "/Applications/Obsidian.app".
const QString& obsidianURL();
// Obsidian as a fixture row, signed by the team "6JSW4SJWN9".
ConnectCatalogEntry obsidianEntry();
// The value of the first "requestId" query item, empty without one.
QString rid(const std::optional<QString>& url);

void resolver();
void othersFolded();
void catalog();
void coolDown();
void templateURL();
void connectOnlyWake();
void templateHotkeyWake();
void pane();
void connectThroughServer();
void preapprovalRule();
void preapprovalThroughServer();
void instanceChecks();
void instanceThroughServer();
void instanceStore();
void instanceURL();
void instanceConnect();
void window();
void width();
void scrolling();

}  // namespace ConnectTestsConnections
