// Context prompting: the switch and the release build, the read at the
// press, the capture decisions, the window before the caret, the language
// gate, the plan and the token fit; then the echo guard, the word changes and
// the report (ContextEchoChecks.cpp). Everything runs against a private
// defaults suite and a private log in a temporary folder.
#include <QDir>
#include <QFile>
#include <QUuid>
#include <atomic>

#include "dictation/ContextLog.h"
#include "dictation/ContextPrompt.h"
#include "dictation/TakeSpacing.h"
#include "dictation/TextCharacters.h"
#include "dictation/VoiceKeyMachine.h"
#include "platform/files/Folders.h"
#include "platform/files/UserDefaults.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/ContextCheckFixtures.h"

using namespace ContextPrompt;

namespace {

// The order matters: the checks with the key off need the fresh suite and a log file that does not
// exist yet, and the final line count relies on the earlier appends having written nothing.
void switchAndLog(const std::shared_ptr<UserDefaults>& defaults, const QString& logFile) {
    using UnitTests::check;
    const ContextLog::Entry e0 =
        ContextLog::entry(plan(ContextFixtures::c0(), "ko"), {}, std::nullopt, QDateTime::currentDateTimeUtc());
    // The counter is atomic so that it stays correct if the read runs on another thread; the
    // result of atPress is something to wait on.
    std::atomic<int> reads{0};
    auto countingRead = [&reads] {
        ++reads;
        return ContextFixtures::c0();
    };

    check("context key off: off by default", !isOn(defaults, false));
    const auto offPending = atPress(QStringLiteral("model"), defaults, false, countingRead);
    check("context key off: no read at the press", !offPending && reads == 0);
    // Both halves are needed: append must report that it wrote nothing, and it must not leave an
    // empty file behind either.
    check("context key off: no log written",
          !ContextLog::append(e0, logFile, defaults, false) && !QFile::exists(logFile));
    // 400 Hangul syllables with the caret at the end. The spacing read does not depend on the
    // context key and must still cut this down to 16 characters.
    const FieldRead hangul{QString(400, QChar(0xAC00)), 400, 0};
    const auto spacing = TakeSpacing::beforeCaret(hangul);
    check("context key off: the spacing read still keeps 16 characters",
          spacing && TextCharacters::count(*spacing) == 16);

    // The key stays on in this suite from here to the end of the function.
    defaults->set(defaultsKey, true);
    check("context key on: on in the dev build", isOn(defaults, false));
    // The last argument marks a release build. It outranks the stored key in all three entry
    // points: the switch itself, the read at the press and the log.
    check("context key on: ignored by the release build",
          !isOn(defaults, true) && !atPress(QStringLiteral("model"), defaults, true, countingRead) &&
              !ContextLog::append(e0, logFile, defaults, true));
    const auto pending = atPress(QStringLiteral("x"), defaults, false, [] { return ContextFixtures::c0(); });
    check("context key on: read at the press",
          pending && pending->wait(VoiceKeyMachine::tapWindow).text == QStringLiteral("아리마 온천"));
    // Exactly one line also proves that the two refused appends above left no trace in the file.
    const bool appended = ContextLog::append(e0, logFile, defaults, false);
    const auto lines = ContextLog::read(logFile);
    check("context key on: one log line per take",
          appended && lines.size() == 1 && lines.front().result == QLatin1String("used"));
}

// capture() is a template over the element type, so a plain int serves as the focused element and
// the decisions can be checked without touching a real field. The reads counter runs through the
// function, which makes the order of the checks matter.
void captureDecisions() {
    using UnitTests::check;
    int reads = 0;
    const std::function<std::optional<FieldRead>(const int&)> countingRead = [&reads](const int&) {
        ++reads;
        return std::optional<FieldRead>(FieldRead{QStringLiteral("Arimas"), 6, 0});
    };
    // An engaged optional with empty text means the field was read and holds nothing; that must
    // end as Skip::empty, not as Skip::noField.
    const std::function<std::optional<FieldRead>(const int&)> emptyRead = [](const int&) {
        return std::optional<FieldRead>(FieldRead{QString(), 0, 0});
    };
    const std::function<std::optional<int>()> element = [] { return std::optional<int>(1); };
    const std::function<std::optional<int>()> noElement = [] { return std::optional<int>(); };
    // s is captured by value because the returned function outlives this call's parameter.
    auto subrole = [](std::optional<QString> s) {
        return std::function<std::optional<QString>(const int&)>([s](const int&) { return s; });
    };
    const QString a = QStringLiteral("a");

    // The third argument says that secure input is on. It is enough by itself: the subrole is
    // unknown here and the field must still be left unread.
    const Capture secure = capture<int>(a, true, true, element, subrole(std::nullopt), countingRead);
    check("context: secure input on is skipped unread", secure.skip == Skip::secureField && !secure.text);
    // Secure input is off this time, so the subrole alone has to stop the read.
    const Capture password =
        capture<int>(a, true, false, element, subrole(QStringLiteral("AXSecureTextField")), countingRead);
    check("context: a password field is skipped unread", password.skip == Skip::secureField && !password.text);
    // This has to come before the plain field below, whose read raises the counter to 1.
    check("context: neither read the value", reads == 0);
    const Capture plain = capture<int>(a, true, false, element, subrole(QStringLiteral("AXTextArea")), countingRead);
    check("context: a plain field is read", plain.text == QStringLiteral("Arimas") && !plain.skip && reads == 1);
    check("context: no Accessibility is no field",
          capture<int>(a, false, false, element, subrole(std::nullopt), countingRead).skip == Skip::noField);
    check("context: no focused element is no field",
          capture<int>(a, true, false, noElement, subrole(std::nullopt), countingRead).skip == Skip::noField);
    check("context: an empty field is empty",
          capture<int>(a, true, false, element, subrole(std::nullopt), emptyRead).skip == Skip::empty);
}

void windows() {
    using UnitTests::check;
    // The caret offset 6 lies just after the full stop: two syllables, a space, two syllables and
    // the stop. The rest of the text must not show up.
    check("context window: only before the caret",
          window(QStringLiteral("료칸 예약. 나머지"), 6) == QStringLiteral("료칸 예약."));
    // Offset 4 takes in the space after "하코네", so the result also shows that trailing white space
    // is trimmed.
    check("context window: a selection is left out (caret at its start)",
          window(QStringLiteral("하코네 wrong"), 4) == QStringLiteral("하코네"));
    // Each repeated sentence is 9 units long and the closing one 12, so the text has 60 × 9 + 12 =
    // 552 units and the window has to drop its front to stay within 300.
    QString many;
    for (int i = 0; i < 60; ++i) many += QStringLiteral("앞 문장입니다. ");
    many += QStringLiteral("아리마 료칸 두 군데.");
    const auto w = window(many, static_cast<int>(many.size()));
    check("context window: at most 300 characters", w && w->size() <= 300);
    check("context window: starts at a sentence",
          w && w->startsWith(QStringLiteral("앞 문장입니다.")) && w->endsWith(QStringLiteral("두 군데.")));
    // The break sits at index 321 and the text after it is 8 units long, so the caret at 330 is
    // the very end. The long run of letters before the break must be left out although part of it
    // would fit.
    const QString broken = "x" + QString(320, u'a') + QStringLiteral("\n오타루 당일치기");
    check("context window: after the last line break", window(broken, 330) == QStringLiteral("오타루 당일치기"));
    // The emoji takes two UTF-16 units, so 200 of them and the 4 units of the ending make 404, the
    // caret given below. Caret offsets count units, not visible characters.
    QString emoji;
    for (int i = 0; i < 200; ++i) emoji += QStringLiteral("\U0001F600");
    emoji += QStringLiteral(" 하코네");
    check("context window: never inside a surrogate pair", window(emoji, 404) == QStringLiteral("하코네"));
    check("context window: no letters is nothing", !window(QStringLiteral("12:30 \u2014 "), 8));
}

void gate() {
    using UnitTests::check;
    check("context gate: Korean context, Korean take", languageMatches(ContextFixtures::koreanNote, "ko"));
    check("context gate: Korean context, English take", !languageMatches(ContextFixtures::koreanNote, "en"));
    check("context gate: English context, English take", languageMatches(ContextFixtures::englishNote, "en"));
    check("context gate: English context, Korean take", !languageMatches(ContextFixtures::englishNote, "ko"));
    check("context gate: Korean with English terms is Korean",
          languageMatches(QStringLiteral("GitHub에 PR 올렸어요"), "ko"));
    // The same sentence is tried against two languages: the Han characters and kana that fit
    // Japanese must not pass for Korean.
    check("context gate: Japanese kana and Han", languageMatches(QStringLiteral("明日の会議は3時です"), "ja") &&
                                                     !languageMatches(QStringLiteral("明日の会議は3時です"), "ko"));
    check("context gate: French context, French take", languageMatches(QStringLiteral("Rendez-vous à Lyon"), "fr"));
    // "auto" means the language of the take is not known yet, so no context can be said to match
    // it.
    check("context gate: an undecided language gets none", !languageMatches(ContextFixtures::koreanNote, "auto"));
}

void plansAndFit() {
    using UnitTests::check;
    const Outcome mismatch = plan(Capture{"a", ContextFixtures::englishNote, std::nullopt, 0}, "ko");
    check("context plan: a mismatch is skipped, nothing sent",
          mismatch.skip == Skip::languageMismatch && !mismatch.sent && !mismatch.used());
    check("context plan: a match is sent",
          plan(Capture{"a", ContextFixtures::koreanNote, std::nullopt, 0}, "ko").sent == ContextFixtures::koreanNote);

    // fit() is handed its measure as a function, so characters can be counted here in place of a
    // model's tokens and the limits below can be worked out by hand.
    const auto characters = [](const QString& s) { return TextCharacters::count(s); };
    // "Third one." has 10 characters and fits into 12; with "Second one. " in front it would be
    // 22. The end is kept because it lies nearest the caret.
    const auto kept = fit(QStringLiteral("First one. Second one. Third one."), 12, characters);
    UnitTests::check("context fit: keeps the end that fits", kept == QStringLiteral("Third one."),
                     [&] { return kept.value_or(QStringLiteral("nil")); });
    check("context fit: no room is nothing", !fit(ContextFixtures::koreanNote, 0, characters));
    // There is no sentence or word boundary to cut at, yet the result must be a shortened text and
    // not nothing.
    const auto cut = fit(QString(100, QChar(0x3042)), 30, characters);
    check("context fit: unbroken text is cut from the front", cut && TextCharacters::count(*cut) <= 30);
}

}  // namespace

QL_CHECK_GROUP(contextPrompting) {
    // The random id keeps two runs at the same time from sharing a defaults suite or a log.
    const QString folder =
        Folders::temporary() + "/quorline-unit-context-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool made = QDir().mkpath(folder);
    const auto defaults = made ? UserDefaults::suite(folder + "/defaults") : nullptr;
    // A folder that could not be made and a suite that could not be opened both end up as null
    // here. Going on without the suite would leave switchAndLog with nothing to switch.
    if (!defaults) {
        UnitTests::setupFailure(QStringLiteral("context: a temp defaults suite"));
        QDir(folder).removeRecursively();
        return;
    }
    switchAndLog(defaults, folder + "/context.jsonl");
    captureDecisions();
    windows();
    gate();
    plansAndFit();
    ContextFixtures::echoGuardAndReport();
    // The suite lives inside the folder, so it is removed first and the folder with the log after
    // it.
    UserDefaults::removeSuite(folder + "/defaults");
    QDir(folder).removeRecursively();
}
