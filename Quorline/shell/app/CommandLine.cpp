/*
 * Sorts the launch words in one pass from left to right and turns the outcome into terminal text
 * and a status. read() matches each word against a fixed switch table, steps over the values that
 * switches take and returns a Verdict; answer() prints from that Verdict and tells the caller
 * whether the launch ends. Nothing is kept between calls, and a switch's value is skipped here,
 * not interpreted. Unknown switches are named for a launch alone: a help or version answer leaves
 * them unsaid.
 */
#include "shell/app/CommandLine.h"

#include <cstdio>

#include "platform/files/Bundle.h"

namespace CommandLine {

namespace {

// Switches the application reads, each with whether it takes the next word.
struct Switch {
    const char* word;
    // With `always` the next word is taken whatever it looks like, so in "--text --help" the
    // second word is text to read and no help is shown. With `unlessSwitch` a next word that
    // begins with "--" is left to be scanned itself, as in "--settings --home".
    enum { none, always, unlessSwitch } value;
};

constexpr Switch kSwitches[] = {
    {"--text", Switch::always},
    {"--voice", Switch::always},
    {"--speed", Switch::always},
    {"--stdin", Switch::none},
    {"--settings", Switch::unlessSwitch},
    {"--home", Switch::none},
    {"--connect", Switch::none},
    {"--then-read", Switch::none},
    {"--gesture-log", Switch::none},
    {"--update-check", Switch::none},
    {"--update-probe", Switch::none},
    {"--ax-helper-demo", Switch::none},
    {"--busy-demo", Switch::none},
    {"--review-ask", Switch::none},
    {"--welcome-sim-granted", Switch::none},
    {"--welcome-sim-read", Switch::none},
    {"--help", Switch::none},
    {"--version", Switch::none},
};

// Whole words are compared, so "--speed=2" does not match "--speed" and ends up among the unknown.
const Switch* known(const QString& word) {
    for (const Switch& s : kSwitches)
        if (word == QLatin1String(s.word)) return &s;
    return nullptr;
}

// A bare "--" has just two characters, so it is no switch and is passed over without a report.
bool isSwitch(const QString& word) { return word.size() > 2 && word.startsWith(QLatin1String("--")); }

void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

}  // namespace

Verdict read(const QStringList& arguments, const std::function<bool(const QString&)>& isDeveloperFlag) {
    Verdict verdict;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // The one short switch, as users of other command-line programs expect.
        if (word == QLatin1String("-h")) return {Ask::help, verdict.unknown};
        if (!isSwitch(word)) continue;
        if (const Switch* s = known(word)) {
            if (word == QLatin1String("--help")) return {Ask::help, verdict.unknown};
            // The scan goes on after "--version", because a "--help" further along still wins.
            if (word == QLatin1String("--version") && verdict.ask == Ask::launch) verdict.ask = Ask::version;
            const bool hasNext = i + 1 < arguments.size();
            if (s->value == Switch::always && hasNext) ++i;
            else if (s->value == Switch::unlessSwitch && hasNext && !arguments[i + 1].startsWith(QLatin1String("--")))
                ++i;
            continue;
        }
        // Calling an empty std::function throws, so it is tested first; without one, developer
        // flags count as unknown.
        if (isDeveloperFlag && isDeveloperFlag(word)) continue;
        verdict.unknown << word;
    }
    return verdict;
}

QString usage() {
    return QStringLiteral(
        "Usage: Quorline [options]\n"
        "\n"
        "Speech into text and text into speech. Without options, starts Quorline\n"
        "or, when it is already running, opens its Home window.\n"
        "\n"
        "Options:\n"
        "  --text TEXT        read TEXT aloud\n"
        "  --stdin            read standard input aloud (UTF-8)\n"
        "  --voice VOICE      the voice to read with, remembered from then on\n"
        "  --speed SPEED      the reading speed, 0.5 to 4, remembered from then on\n"
        "  --home             open the Home window\n"
        "  --settings [PANE]  open Settings, at PANE when given\n"
        "  -h, --help         show this text and exit\n"
        "  --version          show the version and exit\n");
}

QString versionLine() { return QStringLiteral("Quorline %1\n").arg(Bundle::version()); }

QString ignoredLine(const QString& word) {
    return QStringLiteral("Quorline: %1 is not an option, so it is passed over (Quorline --help lists them).\n")
        .arg(word);
}

int answer(const Verdict& verdict) {
    switch (verdict.ask) {
    case Ask::launch:
        for (const QString& word : verdict.unknown) print(stderr, ignoredLine(word));
        return -1;
    case Ask::help: print(stdout, usage()); return 0;
    case Ask::version: print(stdout, versionLine()); return 0;
    }
    return -1;
}

}  // namespace CommandLine
