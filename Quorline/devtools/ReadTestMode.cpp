// --read-test [text] [--fixed] [--fixed-language spec] [--also spec]...
// [--read-language code] [--every-word]: reads a text aloud, muted, and hears
// it back (see ReadTest.h).
#include <QSet>

#include "devtools/ModeOutput.h"
#include "devtools/ReadTest.h"
#include "shell/app/DevModes.h"

namespace {
const char* const kDefaultText = "Rent is due, 임대료는 금요일까지 내야 합니다.";
const char* const kSpecUsage = "<code>/<kokoro|apple|supertonic>/<voice>";
}  // namespace

// Exit codes: 2 for an option value that cannot be parsed, 1 when any check of the test failed, 0
// when none did. Arguments before the flag are ignored.
QL_DEV_MODE(readTest, "--read-test") {
    const QString also = QStringLiteral("--also"), fixedLanguage = QStringLiteral("--fixed-language"),
                  readLanguage = QStringLiteral("--read-language");
    // The positions that hold an option's value; none of them is the text.
    QSet<int> values;
    std::vector<LanguagePref> added;
    bool badAlso = false;
    for (int i = flagIndex + 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Marking the value's position keeps it from being taken for the text: in "--also
        // en/kokoro/x Hello", the spec sits two after the flag and is skipped, so "Hello" is read.
        if ((a == also || a == fixedLanguage || a == readLanguage) && i + 1 < arguments.size()) values.insert(i + 1);
        if (a == also && i + 1 < arguments.size()) {
            if (const auto pref = ReadTest::parseSpec(arguments[i + 1])) added.push_back(*pref);
            else badAlso = true;
        }
    }
    if (badAlso) {
        ModeOutput::line(QStringLiteral("usage: --read-test --also ") + kSpecUsage);
        return 2;
    }
    // The position of an option after the flag, not of its value, so callers must still check that
    // a value follows it.
    const auto optionAt = [&](const QString& option) -> std::optional<int> {
        const int at = static_cast<int>(arguments.indexOf(option, flagIndex + 1));
        return at < 0 ? std::nullopt : std::optional<int>(at);
    };
    std::optional<LanguagePref> only;
    if (const auto at = optionAt(fixedLanguage)) {
        if (*at + 1 < arguments.size()) only = ReadTest::parseSpec(arguments[*at + 1]);
        // A missing value and a malformed one both leave this empty, so one check covers the two.
        if (!only) {
            ModeOutput::line("usage: --read-test --fixed-language " + QString::fromUtf8(kSpecUsage) + " \"<text>\"");
            return 2;
        }
    }
    std::optional<QString> readAs;
    if (const auto at = optionAt(readLanguage); at && *at + 1 < arguments.size()) readAs = arguments[*at + 1];
    QString text = QString::fromUtf8(kDefaultText);
    // The first argument that is neither an option nor an option's value wins; with none, the
    // default text stays.
    for (int i = flagIndex + 1; i < arguments.size(); ++i)
        if (!values.contains(i) && !arguments[i].startsWith(QLatin1String("--"))) {
            text = arguments[i];
            break;
        }
    ModeOutput::line("text: " + text);
    // Giving a fixed language implies fixed mode, even without its own flag.
    const bool fixed = arguments.indexOf(QStringLiteral("--fixed"), flagIndex + 1) >= 0 || only.has_value();
    const bool everyWord = arguments.indexOf(QStringLiteral("--every-word"), flagIndex + 1) >= 0;
    // The failure count is folded to 1 so that it cannot be mistaken for the usage code 2.
    return ReadTest::run(text, fixed, only, everyWord, readAs, added) ? 1 : 0;
}
