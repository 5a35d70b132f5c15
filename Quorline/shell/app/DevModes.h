#pragma once
// The developer command line: a fixed chain of modes tested against the
// launch arguments before anything else happens. The first mode whose flag
// matches runs instead of the interface and its result is the exit status.
// The modes' code lives above the product (devtools/) and registers itself
// here when linked; a flag without a registered mode falls through.
#include <QString>
#include <QStringList>
#include <optional>

namespace DevModes {

enum class Kind { Present, ValueRequired, Positional };

// A mode's code: the whole argument vector (program path first) and the
// index of the flag's first occurrence. Returns the exit status.
using ModeFn = int (*)(const QStringList& arguments, int flagIndex);

// Work a mode needs before the application object exists.
using PrepareFn = void (*)();

struct Registration {
    Registration(const char* flag, ModeFn fn, PrepareFn prepare = nullptr);
};

// The chain's pick for these arguments: the flag of the first matching row
// that has a mode built, with its flag index; none for the normal launch.
struct Choice {
    QString flag;
    int flagIndex = -1;
};
std::optional<Choice> choose(const QStringList& arguments, bool releaseVariant);
// Whether a word is one of the chain's flags, built in this program or not.
bool isModeFlag(const QString& word);
// Runs a chosen mode's preparation, if it has one, before the application
// object is made.
void prepare(const Choice& choice);
// Runs a chosen mode and returns its status.
int run(const Choice& choice, const QStringList& arguments);

// The optional positional value at `index`: taken only when it exists and does
// not begin with "--".
std::optional<QString> optionalValue(const QStringList& arguments, int index);

}  // namespace DevModes

// Defines and registers the code of a mode:
// QL_DEV_MODE(compareHeard, "--compare-heard") { ... return status; }
#define QL_DEV_MODE(ident, flag)                                                         \
    static int ql_mode_##ident(const QStringList& arguments, int flagIndex);             \
    static const DevModes::Registration ql_mode_reg_##ident(flag, &ql_mode_##ident);     \
    static int ql_mode_##ident([[maybe_unused]] const QStringList& arguments, [[maybe_unused]] int flagIndex)
