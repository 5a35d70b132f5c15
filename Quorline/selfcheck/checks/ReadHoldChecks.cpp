// When a reading over English and Korean is held in the Korean voice and when
// each run keeps its own voice; Read as, the decision's log line, and how a
// Reader follows Read-as and language changes in the middle of a reading.
#include "core/Splitter.h"
#include "reading/Reader.h"
#include "selfcheck/Describe.h"
#include "selfcheck/checks/ReaderFixtures.h"
#include "selfcheck/UnitTests.h"

using ReaderFixtures::u;

// Runs in three stages: the automatic choice on sample texts, then Read as with its runs and log
// lines, and last Reader objects whose choice and languages change while they exist. In the third
// stage the steps build on each other, so their order matters.
QL_CHECK_GROUP(readHold) {
    using UnitTests::check;
    const LanguagePref english{"en-US", Provider::kokoro, "af_bella"};
    const LanguagePref korean{"ko-KR", Provider::supertonic, "st_ko_F2"};
    const LanguagePref japanese{"ja-JP", Provider::supertonic, "st_ja_F2"};
    const LanguagePref chinese{"zh-CN", Provider::supertonic, "st_zh_F2"};
    // Differs from korean only in its voice, as after a voice change in Settings; the language
    // code stays the same.
    const LanguagePref newKorean{"ko-KR", Provider::supertonic, "st_ko_F3"};
    const std::vector<LanguagePref> both{english, korean};

    const QString meeting = ReaderFixtures::meetingParagraph();
    const QString quarterly = u("The quarterly numbers came in higher than expected. We will walk through them at the "
                                "회의 on Thursday afternoon. Please bring any questions you have about the forecast.");
    const QString koreanMeeting = ReaderFixtures::koreanMeetingRead();
    const QString rent = u("Rent is due on Friday. 임대료는 금요일까지 내야 합니다. The landlord asked for a bank "
                           "transfer. 계좌번호는 문자로 보내 준대요.");
    const QString grandmother = u("My grandmother calls every Sunday. She always asks \"밥은 먹고 다니니?\" before "
                                  "anything else. It means she wants to know if I am eating well. I love that about her.");
    const QString attendees = u("Attendees for Thursday's planning session:\n- 김민준\n- 이서연\n- 박지호\n"
                                "Agenda: review the launch checklist, assign owners for the open items, and agree on "
                                "the date.");
    const QString vendor = u("Our team met the vendor today. They quoted a lower price than last year. We want a second "
                             "quote anyway. The contract runs for two years. Legal will review it next week. 계약서는 "
                             "다음 주에 법무팀이 검토할 예정입니다. Finance signs off after that. We hope to close by "
                             "the end of the month.");
    // The long address and the phone number have no Hangul in them. Counted as ordinary English
    // they would lower the Korean share, yet this read must still be held.
    const QString linkNotes = u("회의 자료는 아래 링크에 올려 두었습니다.\n"
                                "https://docs.sample.com/document/d/1Xq7Rk2Lm9Tz4Vb8Nc3Wd6Yf0Hg5Js1Pa2Qe7/"
                                "edit?usp=sharing\n010-1234-5678\n문의 사항은 위 번호로 연락 주세요.");
    const QString tokyo = u("We landed in the evening and took the train to 東京駅 before dinner. The hotel was a short "
                            "walk away.");
    const QString japaneseBrands = u("今日はMacBookのアップデートをしました。Slackが速くなりました。");
    const QString shanghai = u("The meeting is in Shanghai. Our partner calls it 会议室 B on the map. We will be there at "
                               "nine.");
    const QString chineseWifi = u("明天的会议上我们会讨论Wi-Fi。请大家准时参加。");
    const QString koreanUpdate = u("어제 MacBook Pro 업데이트하고 나서 Chrome이랑 Notion이 계속 튕겨요.");

    using ReaderFixtures::sentenceTexts;
    using ReaderFixtures::voiceOr;
    // Declares just English and the one language under test, so the Japanese and Chinese texts
    // never compete with Korean.
    auto shared = [&](const QString& text, const LanguagePref& other) {
        return VoicePlanning::sharedVoice(sentenceTexts(text), {english, other});
    };
    // Always works with English and Korean declared, so it suits only texts in those two
    // languages. An empty result becomes "none", which can then be compared as text.
    auto label = [&](const QString& text, const std::optional<QString>& readAs) {
        const auto l = VoicePlanning::panelLanguage(text, both, readAs);
        return l ? l->voice : u("none");
    };
    // An empty expected value, written {} by the callers, means routed: no single voice for the
    // whole read. Otherwise it is the id of the voice that must hold it.
    auto expectShared = [&](const QString& name, const QString& text, const LanguagePref& other,
                            const std::optional<QString>& expected) {
        const auto v = shared(text, other);
        const std::optional<QString> id = v ? std::optional<QString>(v->voice) : std::nullopt;
        check(name, id == expected, [v] { return voiceOr(v, u("none")); });
    };
    auto expectLabel = [&](const QString& name, const QString& text, const std::optional<QString>& readAs,
                           const QString& expected) {
        const QString got = label(text, readAs);
        check(name, got == expected, [got] { return got; });
    };

    expectShared(u("a Korean name in an English paragraph does not hold the read in Korean"), meeting, korean, {});
    expectLabel(u("the panel names the English voice for it too"), meeting, std::nullopt, u("af_bella"));
    expectShared(u("a Korean word in an English paragraph does not hold the read in Korean"), quarterly, korean, {});
    expectShared(u("a Korean read with English words is held in Korean"), koreanMeeting, korean, u("st_ko_F2"));
    // Two English and two Korean sentences. The log check further down puts the Korean share of
    // this text at 55%.
    expectShared(u("an even English and Korean mix is held in Korean"), rent, korean, u("st_ko_F2"));
    expectShared(u("English with one quoted Korean sentence is routed"), grandmother, korean, {});
    // Each name is on a line of its own, so several lines are entirely Hangul, but the read as a
    // whole is still English and has to be routed.
    expectShared(u("English notes with Hangul bullet lines are routed"), attendees, korean, {});
    expectShared(u("eight English sentences and one Korean one are routed"), vendor, korean, {});
    expectShared(u("a Korean read with a phone number line and a long URL is held"), linkNotes, korean, u("st_ko_F2"));
    // This and the next three go in pairs: a foreign word inside English leaves the read routed,
    // while English words inside Japanese or Chinese do not stop the hold.
    expectShared(u("English with a Japanese place name is routed"), tokyo, japanese, {});
    expectShared(u("Japanese with English brand names is held"), japaneseBrands, japanese, u("st_ja_F2"));
    expectShared(u("English with a Chinese word is routed"), shanghai, chinese, {});
    expectShared(u("Chinese with an English word is held"), chineseWifi, chinese, u("st_zh_F2"));
    expectLabel(u("the panel names the Korean voice for a Korean read"), koreanMeeting, std::nullopt, u("st_ko_F2"));
    // The same meeting text gave the English voice above with no choice made, so an explicit
    // choice has to outrank what the text itself suggests.
    expectLabel(u("the panel names the chosen language's voice"), meeting, u("ko-KR"), u("st_ko_F2"));

    // Read once, so that all the hold calls below work with the same setting even if the shared
    // value changes meanwhile.
    const bool oneVoice = VoicePlanning::oneVoiceForMixes.load();
    const QStringList meetingTexts = sentenceTexts(meeting);
    {
        const auto h = VoicePlanning::hold({koreanUpdate}, both, u("en-US"), oneVoice);
        check(u("read as English: a Korean read is routed, not held"), !h.voice,
              [&] { return voiceOr(h.voice, u("nil")); });
    }
    {
        // The sentence has three separate stretches of Latin letters, yet one en-US run between
        // two ko-KR runs is expected. A new run for each stretch would fail here.
        const QStringList got = ReaderFixtures::runCodes(VoicePlanning::runs(koreanUpdate, both, u("en-US")));
        check(u("read as English: the Hangul around the English stays Korean"),
              got == QStringList{"ko-KR", "en-US", "ko-KR"}, [got] { return Describe::textList(got); });
    }
    const auto asKorean = VoicePlanning::hold(meetingTexts, both, u("ko-KR"), oneVoice);
    check(u("read as Korean: an English read is held in st_ko"), asKorean.voice && asKorean.voice->voice == "st_ko_F2");
    {
        // The choice does not work the same both ways: read as English leaves Hangul to Korean,
        // but read as Korean takes the English text too, in one run. value(0) gives an empty
        // string if there are no sentences, so the check fails without an invalid index.
        const QStringList got = ReaderFixtures::runCodes(
            VoicePlanning::runs(meetingTexts.value(0), both, u("ko-KR")));
        check(u("read as Korean: English text goes to Korean"), got == QStringList{"ko-KR"},
              [got] { return Describe::textList(got); });
    }
    // A hold that was chosen gives the choice as its reason. The automatic decisions below give
    // the Korean share instead, so both wordings are fixed here to the letter, rounded percentage
    // included.
    check(u("read as Korean: the log says it was chosen"),
          asKorean.logLine() == u("held in st_ko_F2 (read as ko-KR, chosen in the panel)"));
    {
        // At 4% this read is routed and at 55% the rent text is held; these two checks do not pin
        // down where between them the decision turns.
        const auto line = VoicePlanning::hold(meetingTexts, both, std::nullopt, oneVoice).logLine();
        check(u("the log gives a routed read's share"), line == u("routed (ko-KR 4% of the read)"),
              [line] { return line.value_or(u("nil")); });
    }
    {
        const auto line = VoicePlanning::hold(sentenceTexts(rent), both, std::nullopt, oneVoice).logLine();
        check(u("the log gives a held read's share"), line == u("held in st_ko_F2 (ko-KR 55% of the read)"),
              [line] { return line.value_or(u("nil")); });
    }
    // With English alone there is no Supertonic voice that could hold the read, so there is no
    // decision to report and the line is empty rather than "routed".
    check(u("no log line without a Supertonic language"),
          !VoicePlanning::hold(meetingTexts, {english}, std::nullopt, oneVoice).logLine());

    // Static state shared by all Readers: saved here and restored on the last line of the group.
    const bool savedHold = Reader::testHoldGeneration;
    Reader::testHoldGeneration = true;
    {
        auto build = [&](const QString& text) { return Reader::make(text, "af_bella", 1.0, both, std::nullopt, false); };
        // Three Readers for three starting points: a begins routed, b begins held in Korean, and c
        // is changed in the middle of its read.
        const auto a = build(meeting);
        const auto b = build(koreanMeeting);
        const auto c = build(meeting);
        // Marks every sentence as if its audio had been made. The file is not needed, because the
        // checks look only at whether the path is still set; a cleared path shows which sentences
        // the change reset. The entries are pointers, so the write reaches the Reader's own
        // sentences.
        for (const SentencePtr& s : c->sentences()) s->audioPath = u("/nonexistent/quorline-unit-test.wav");

        a->setReadAs(u("ko-KR"));
        check(u("a Reader read as Korean is held"), a->sharedVoice() && a->sharedVoice()->voice == "st_ko_F2");
        a->setReadAs(std::nullopt);
        check(u("read as Korean, then Auto: routed again"), !a->sharedVoice(),
              [&] { return voiceOr(a->sharedVoice(), u("nil")); });
        b->setReadAs(u("en-US"));
        check(u("a Korean Reader read as English is routed"), !b->sharedVoice());
        b->setReadAs(std::nullopt);
        check(u("read as English, then Auto: held again"), b->sharedVoice() && b->sharedVoice()->voice == "st_ko_F2");
        a->setReadAs(u("ko-KR"));
        // ko-KR is still declared, so the choice remains, but its voice has to be looked up again:
        // st_ko_F2 before, st_ko_F3 after.
        a->setLanguages({english, newKorean});
        check(u("a new Korean voice in Settings keeps the choice, in the new voice"),
              a->readAs() == u("ko-KR") && a->sharedVoice() && a->sharedVoice()->voice == "st_ko_F3",
              [&] { return a->readAs().value_or(u("Auto")) + " " + voiceOr(a->sharedVoice(), u("nil")); });
        // The chosen language no longer exists in the list, so the choice itself must be cleared
        // along with the held voice. This step relies on ko-KR still being chosen from above.
        a->setLanguages({english});
        check(u("Korean removed in Settings: back to Auto"), !a->readAs() && !a->sharedVoice());

        // Moves from index 0 to 1, which leaves one sentence behind the reading position, the
        // current one, and one still to come.
        c->skip(1);
        check(u("mid-read: on the second sentence"), c->currentIndex() == 1,
              [&] { return QString::number(c->currentIndex()); });
        c->setReadAs(u("ko-KR"));
        const auto& cs = c->sentences();
        // The size test comes first in this condition and the next, so a different split of the
        // paragraph fails the check before an index can go out of range.
        check(u("mid-read change: the sentence already read keeps its audio"),
              cs.size() == 3 && cs[0]->audioPath.has_value());
        // The current sentence counts as not yet read: index 1 is reset together with index 2, and
        // only index 0 keeps its path.
        check(u("mid-read change: the current sentence and the rest are made again"),
              cs.size() == 3 && !cs[1]->audioPath && !cs[2]->audioPath);
        // The start index is optional. If no restart was recorded the comparison with 1 is false
        // and the detail prints "nil".
        check(u("mid-read change: generation restarts at the current sentence"), c->testGeneratedFrom() == 1, [&] {
            return c->testGeneratedFrom() ? QString::number(*c->testGeneratedFrom()) : u("nil");
        });
    }
    Reader::testHoldGeneration = savedHold;
}
