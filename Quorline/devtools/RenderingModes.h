#pragma once
// What every rendering mode shares: the application object, the interface
// language option, a bounded wait for the voice catalogue, and the result
// line with its exit status; and the table of rendering modes.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace RenderingModes {

struct Mode {
    const char* flag;
    bool valueIsFolder;      // else an output file
    bool runsInRelease;
    bool waitsForCatalogue;
    bool createsFolder;      // a missing output folder is made with its parents
};
// Every rendering mode, in the order of the command line's chain.
const std::vector<Mode>& table();
const Mode* find(const QString& flag);

// Step 1: the application object exists (a mode without one gets none).
bool ensureApplication();
// Step 2: "lang=<code>" anywhere in the arguments makes that interface
// language current; a code that is not an interface language gives English.
void applyLanguageOption(const QStringList& arguments);
// Step 3: refreshes the voice catalogue and waits for it, spinning the main
// loop in 0.05 s slices, for at most `limitSeconds`; then the mode goes on
// with what the catalogue holds. True when the refresh finished in time.
bool waitForCatalogue(double limitSeconds = 60.0);
// Step 5: prints "wrote <value>" or "could not render" and returns the exit
// status (0 or 1).
int result(bool written, const QString& value);

// A bare word option matched as a whole argument.
bool hasWord(const QStringList& arguments, const QString& word);
// The text after "<key>=" of the first argument with that prefix.
std::optional<QString> keyed(const QStringList& arguments, const QString& key);

}  // namespace RenderingModes
