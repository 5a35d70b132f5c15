#pragma once
// The check groups of the clients suite, in the order run() calls them, and
// the fixtures they share.
#include <QString>

struct GrantRecord;

namespace ConnectTestsClients {
// "/tmp/qcg-<pid>-<six characters of a new UUID>"; nothing is created.
QString shortTempDir();

void groupPaths();
void groupListener();
void ownExtension();
void bridgeLookThrough();
void catalog();
void resolver();
void pane();
void hotkeyGate();
void hostManifest();
}  // namespace ConnectTestsClients

namespace ConnectTestsConnections {
// A grant last used `ago` seconds before now; identity by default
// "ABCDE12345:" + the client id, name "Reader", a new UUID as id.
GrantRecord grant(const QString& clientId, double ago = 0, const QString& id = {}, const QString& identity = {},
                  const QString& name = QStringLiteral("Reader"));
}  // namespace ConnectTestsConnections
