#pragma once
// Tells the user, once a session for each kind, that a stored file could not
// be read or cannot be written. The stores report from any thread; the
// shell installs the presenter, which runs on the main thread. Reports made
// before it is installed wait for it.
#include <QString>
#include <QStringList>
#include <functional>

namespace StorageNotice {

enum class Kind {
    settingsUnreadable,     // details: where the damaged file and the damaged last good copy were kept, each
                            // empty when there was nothing to keep
    cannotSave,             // detail: the reason the system gave
    settingsTooLarge,       // detail: the largest settings file, as text ("4 MB")
    settingsLinkLeft,       // detail: the file the settings link names
    settingsKeptElsewhere,  // details: the settings file's path, and where the changes are kept
};

// The notice's title and text, translated.
struct Texts {
    QString title;
    QString body;
};
Texts texts(Kind kind, const QString& detail);
Texts texts(Kind kind, const QStringList& details);

// Shows the notice for `kind` unless it was shown this session.
void report(Kind kind, const QString& detail);
void report(Kind kind, const QStringList& details);

using Presenter = std::function<void(const Texts&)>;
void setPresenter(Presenter presenter);

// Forgets what was shown and drops the presenter (for tests).
void resetForTests();

}  // namespace StorageNotice
