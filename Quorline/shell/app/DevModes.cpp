/*
 * Picks at most one developer mode from the launch arguments and calls its code. Registration
 * objects, made as statics by QL_DEV_MODE, fill a map from flag to functions; a separate fixed
 * table gives the precedence and the conditions. choose() joins the two, and its Choice is what
 * prepare() and then run() look up in the map. A mode therefore needs both a row in the table and
 * a registration before it can be chosen.
 */
#include "shell/app/DevModes.h"

#include <map>
#include <vector>


namespace DevModes {

namespace {

// `skippedInRelease` and `kind` matter to choose() alone; isModeFlag() looks at the flag and
// nothing else, so a release build still recognises a flag it will not run.
struct Row {
    const char* flag;
    Kind kind;
    bool skippedInRelease;
};

// The chain, in order of precedence.
const std::vector<Row>& chain() {
    using K = Kind;
    static const std::vector<Row> rows = {
        {"--ax-dump", K::Positional, false},          {"--ax-probe", K::Positional, false},
        {"--clean", K::Positional, false},            {"--align", K::Positional, false},
        {"--read-test", K::Positional, false},        {"--render-mixed", K::ValueRequired, true},
        {"--stitch-test", K::Present, false},         {"--applevoice-test", K::Positional, false},
        {"--route-test", K::Present, false},          {"--prefs-check", K::Present, false},
        {"--terms-check", K::Present, false},         {"--voice-picker-png", K::ValueRequired, false},
        {"--welcome-png", K::ValueRequired, false},   {"--menubar-png", K::ValueRequired, true},
        {"--halo-png", K::ValueRequired, true},       {"--connect-pill-png", K::ValueRequired, true},
        {"--connect-consent-png", K::ValueRequired, true}, {"--shortcut-png", K::ValueRequired, false},
        {"--settings-png", K::ValueRequired, false},  {"--upgrade-alert-png", K::ValueRequired, true},
        {"--review-png", K::ValueRequired, true},     {"--home-png", K::ValueRequired, true},
        {"--reader-png", K::ValueRequired, true},     {"--reader-bar-png", K::ValueRequired, true},
        {"--voice-menu", K::Positional, false},       {"--apple-only-voices", K::Present, false},
        {"--languages", K::Present, false},           {"--upgrade-routes", K::Present, false},
        {"--transcribe", K::Positional, false},       {"--context-report", K::Present, true},
        {"--context-probe", K::ValueRequired, true},  {"--install-extra", K::ValueRequired, false},
        {"--catalog-refresh-test", K::Present, false}, {"--compare-heard", K::Positional, false},
        {"--dictate-file", K::Positional, false},     {"--detect-language", K::Positional, false},
        {"--halo-demo", K::Positional, false},        {"--paths", K::Present, false},
        {"--issue-report", K::Present, false},        {"--sync-settings", K::Present, false},
        {"--gesture-test", K::Present, false},        {"--unit-test", K::Present, false},
        {"--gesture-sim", K::Positional, false},      {"--mic-restart-test", K::Present, false},
        {"--live-plan-test", K::Present, false},      {"--live-sim", K::Positional, false},
        {"--tap-stall-test", K::Present, false},      {"--dictate", K::Positional, false},
        {"--context-tuning", K::Present, true},
    };
    return rows;
}

struct Mode {
    ModeFn fn;
    PrepareFn prepare;
};

// Built on first use, because registrations run while statics of other source files are being
// initialised, in an order the language leaves open. It is never deleted, so it also outlasts
// static destruction.
std::map<QString, Mode>& modes() {
    static auto* m = new std::map<QString, Mode>();
    return *m;
}

}  // namespace

Registration::Registration(const char* flag, ModeFn fn, PrepareFn prepare) {
    // A second registration of the same flag replaces the first.
    modes()[QString::fromUtf8(flag)] = Mode{fn, prepare};
}

// at() throws when the flag has no registration, so a Choice must come from choose(), which checks
// for one. The same holds for run().
void prepare(const Choice& choice) {
    if (const PrepareFn p = modes().at(choice.flag).prepare) p();
}

// The order of rows decides, not the order of the words: for "Quorline --paths --clean x" the row
// of "--clean" comes first, so the choice is "--clean" with index 2. Were that mode not
// registered, "--paths" with index 1 would be chosen.
std::optional<Choice> choose(const QStringList& arguments, bool releaseVariant) {
    for (const Row& row : chain()) {
        if (row.skippedInRelease && releaseVariant) continue;
        const QString flag = QString::fromUtf8(row.flag);
        // Arguments after the program path only; flags match whole arguments.
        int index = -1;
        for (int i = 1; i < arguments.size(); ++i)
            if (arguments[i] == flag) {
                index = i;
                break;
            }
        if (index < 0) continue;
        // A flag that is the last word has no value: "Quorline --home-png" has index 1 and size 2,
        // so the row is passed over and the later rows still get their turn.
        if (row.kind == Kind::ValueRequired && index == arguments.size() - 1) continue;
        // A mode not built in this program falls through like an unknown flag.
        if (!modes().count(flag)) continue;
        return Choice{flag, index};
    }
    return std::nullopt;
}

bool isModeFlag(const QString& word) {
    for (const Row& row : chain())
        if (word == QLatin1String(row.flag)) return true;
    return false;
}

int run(const Choice& choice, const QStringList& arguments) { return modes().at(choice.flag).fn(arguments, choice.flagIndex); }

// For "Quorline --align a.txt", index 2 gives "a.txt", while index 3 lies past the end and gives
// none, so a caller may ask for the word after a flag without checking the size. An empty word
// counts as a value.
std::optional<QString> optionalValue(const QStringList& arguments, int index) {
    if (index < 0 || index >= arguments.size() || arguments[index].startsWith(QLatin1String("--"))) return std::nullopt;
    return arguments[index];
}

}  // namespace DevModes
