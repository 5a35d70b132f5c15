#pragma once
// Which declared languages dictation can hear: the ones the recogniser
// decodes. Only they are settled, detected among, offered for a redo or
// mixed; the others are named to the user once, in the Dictation settings
// and in onboarding. Pure; any thread.
#include <QString>
#include <QStringList>
#include <optional>

namespace HearableLanguages {

// The declared languages the recogniser decodes, in the declared order.
QStringList among(const QStringList& declared, const QStringList& decodable);
// "Korean can't be dictated on this computer.", naming every declared
// language the recogniser cannot decode in the interface language; none
// when it decodes them all.
std::optional<QString> notice(const QStringList& declared, const QStringList& decodable);

}  // namespace HearableLanguages
