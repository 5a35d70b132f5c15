// A launch text in the language the user declared is read by that
// language's voice from its first word: the engine's log names the voice of
// every request, and the first sentence's is asked before any other.
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

namespace {

// The voices the engine was asked to speak with since `from` (bytes of its log), in order.
QStringList voicesAsked(qint64 from) {
    QFile log(kSupportDir() + "/tts.log");
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from)) return {};
    static const QRegularExpression line(QStringLiteral("speaking \\d+ characters.* with (\\S+)\\n"));
    QStringList voices;
    for (auto it = line.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();) voices << it.next().captured(1);
    return voices;
}

qint64 logSize() { return QFileInfo(kSupportDir() + "/tts.log").size(); }

struct Case {
    const char* name;
    std::vector<LanguagePref> languages;
    QString text;
    const char* voice;  // the voice every sentence goes to
};

}  // namespace

class LaunchTextLanguage : public TheApplication, public ::testing::WithParamInterface<int> {};

const Case kCases[] = {
    {"spanish_beside_english",
     {{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("am_joe")},
      {QStringLiteral("es-ES"), Provider::kokoro, QStringLiteral("ef_dora")}},
     QString::fromUtf8("Hoy hace muy buen tiempo en Madrid. Por la mañana fuimos al mercado."),
     "ef_dora"},
};

TEST_P(LaunchTextLanguage, EverySentenceGoesToTheDeclaredLanguagesVoice) {
    const Case& c = kCases[GetParam()];
    Prefs prefs = PrefsStore::loadReadOnly();
    prefs.onboardingDone = true;
    prefs.declare(c.languages);
    PrefsStore::save(prefs);
    const qint64 from = logSize();
    start({"--text", c.text});
    ASSERT_NO_FATAL_FAILURE(agreeToTerms());
    // Both sentences asked (the first may be asked in two pieces).
    const auto asked = [&] { return voicesAsked(from); };
    ASSERT_TRUE(desktop::waitUntil([&] { return asked().size() >= 2 && asked().back() == c.voice; }, 120))
        << asked().join(' ').toStdString() << "; " << logTail().toStdString();
    desktop::waitUntil([] { return false; }, 2.0);
    for (const QString& v : asked()) EXPECT_EQ(v.toStdString(), c.voice) << asked().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchTextLanguage, ::testing::Range(0, int(std::size(kCases))),
                         [](const auto& info) { return std::string(kCases[info.param].name); });
