// When a take splits into language parts, where the cut lands, the 0.5 s
// reading grid, and the text checks that judge a split decode.
#include <cmath>

#include "recognition/LanguageSwitch.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace {

using namespace LanguageSwitch;

Reading r(double end, const char* code, float share) { return Reading{end, QString::fromLatin1(code), share}; }

// Readings 0.5 s apart, the first at from: series(2.0, 8, ...) ends at 5.5 and series(2.0, 11,
// ...) at 7.0.
std::vector<Reading> series(double from, int count, const char* code, float share) {
    std::vector<Reading> out;
    for (int i = 0; i < count; ++i) out.push_back(r(from + 0.5 * i, code, share));
    return out;
}

// The left list is taken by value and extended, so the operands stay as they were. Nothing is
// sorted: the caller has to put the earlier readings on the left.
std::vector<Reading> operator+(std::vector<Reading> a, const std::vector<Reading>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A sine of about 509 Hz at 16000 samples a second, with exact silence from gapFrom up to but not
// including gapTo. The gap is the one quiet place for a cut. Nothing checks the bounds, so the gap
// must lie within count.
std::vector<float> tone(int count, int gapFrom, int gapTo) {
    std::vector<float> s(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) s[static_cast<size_t>(n)] = 0.5f * std::sin(0.2f * static_cast<float>(n));
    for (int n = gapFrom; n < gapTo; ++n) s[static_cast<size_t>(n)] = 0;
    return s;
}

QString languagesOf(const std::optional<std::vector<Part>>& parts) {
    if (!parts) return QStringLiteral("nil");
    QStringList codes;
    for (const Part& p : *parts) codes << p.language;
    return Describe::optional(Describe::textList(codes));
}

// nullopt, meaning no split, matches no list. The sizes are compared first, so the index stays
// inside both lists.
bool languagesAre(const std::optional<std::vector<Part>>& parts, const QStringList& codes) {
    if (!parts || parts->size() != static_cast<size_t>(codes.size())) return false;
    for (size_t i = 0; i < parts->size(); ++i)
        if ((*parts)[i].language != codes[static_cast<qsizetype>(i)]) return false;
    return true;
}

// start and end are sample positions, and end is the first sample after the part.
Part part(int start, int end, const char* language) { return Part{start, end, QString::fromLatin1(language)}; }

}  // namespace

QL_CHECK_GROUP(languageSwitch) {
    using UnitTests::check;
    const std::vector<float> silence8(128000, 0.0f);
    // Nine seconds at 0.03, with the first 1.5 s lowered to 0.0005. The two isQuietPart checks cut
    // at that same sample, 24000.
    std::vector<float> roomTone(144000, 0.03f);
    std::fill(roomTone.begin(), roomTone.begin() + 24000, 0.0005f);
    // The names give the start of the gap in hundredths of a second: 112800 / 16000 = 7.05. In
    // this 8 s take a cut in the gap leaves a tail of under one second.
    const auto toneGap705 = tone(128000, 112800, 116000);
    // A gap from 6.75 to 6.95 s leaves a tail of 1.05 to 1.25 s, still under the 1.5 s a part
    // needs.
    const auto toneGap675 = tone(128000, 108000, 111200);
    const auto toneGap422 = tone(81920, 67520, 70720);
    // A gap from 3.30 to 3.45 s in a 6.4 s take leaves about three seconds on either side, so
    // length is no obstacle to a split here.
    const auto toneGap330 = tone(102400, 52800, 55200);

    const std::vector<Reading> enThenKoFull = {r(2.0, "en", 0.97f), r(2.5, "en", 0.98f), r(3.0, "en", 0.96f),
                                               r(3.5, "en", 0.95f), r(6.0, "ko", 0.97f), r(6.5, "ko", 0.99f),
                                               r(7.0, "ko", 0.98f), r(7.5, "ko", 0.99f)};
    const auto enOnly = series(2.0, 8, "en", 0.97f);
    auto koWithStray = series(2.0, 8, "ko", 0.97f);
    // Index 3 is the reading at 2.0 + 3 × 0.5 = 3.5 s, so the swap keeps the times in order.
    koWithStray[3] = r(3.5, "en", 0.95f);
    const auto deThenOneEn = series(2.0, 11, "de", 0.97f) + std::vector<Reading>{r(8.0, "en", 0.99f)};
    const auto enThenTwoKoLate =
        series(2.0, 11, "en", 0.97f) + std::vector<Reading>{r(7.5, "ko", 0.97f), r(8.0, "ko", 0.98f)};
    const auto koOpening = std::vector<Reading>{r(3.0, "ko", 0.97f)} + series(3.5, 9, "en", 0.97f);
    // Same audio as the list after it, but this one ends on two English readings, at 4.8 and 5.12,
    // and the other on one, at 5.0. That is enough to turn a whole take into a split.
    const std::vector<Reading> deTermsOffGrid = {r(1.0, "de", 0.98f), r(1.5, "de", 0.64f), r(1.9, "de", 0.99f),
                                                 r(2.4, "de", 0.93f), r(3.0, "de", 0.98f), r(3.4, "de", 0.67f),
                                                 r(3.8, "de", 0.99f), r(4.3, "de", 0.93f), r(4.8, "en", 0.97f),
                                                 r(5.12, "en", 0.99f)};
    const std::vector<Reading> deTermsOnGrid = {r(1.0, "de", 0.98f), r(1.5, "de", 0.97f), r(2.0, "de", 0.97f),
                                                r(2.5, "de", 0.97f), r(3.0, "de", 0.98f), r(3.5, "de", 0.97f),
                                                r(4.0, "de", 0.97f), r(4.5, "de", 0.96f), r(5.0, "en", 0.98f)};
    const std::vector<Reading> strayLast = {r(1.5, "en", 1),     r(2.0, "en", 1),     r(2.5, "en", 1),
                                            r(3.0, "en", 1),     r(3.5, "en", 1),     r(4.0, "en", 0.95f),
                                            r(4.5, "de", 0.95f), r(5.0, "de", 0.95f), r(5.5, "en", 0.77f),
                                            r(6.0, "en", 0.93f)};

    // Where splitting applies, and room tone.
    check("splitting applies to en+ko", applies({"en", "ko"}));
    check("room tone confidently labelled English does not justify a split", isQuietPart(part(0, 24000, "en"), roomTone));
    check("a genuine speech part is not rejected as room tone", !isQuietPart(part(24000, 144000, "ko"), roomTone));
    // Two declared languages are not enough: one has to be English, and the other has to be one
    // the code can check, which rules out "fa" below.
    check("splitting does not apply without English", !applies({"ko", "ja"}));
    check("splitting does not apply to English alone", !applies({"en"}));
    check("splitting does not apply to a language it cannot check", !applies({"en", "fa"}));

    // Parts of a take.
    const auto split = parts(silence8, enThenKoFull, std::nullopt);
    check("an en→ko take splits in two", languagesAre(split, {"en", "ko"}), [&] { return languagesOf(split); });
    // Guards the access to the second part. If the split failed, the check above has already
    // reported it.
    if (split && split->size() == 2) {
        // The last English reading ends at 3.5 s and the first Korean one at 6.0. The audio is all
        // silence, so no gap favours one spot and the check allows a range.
        const double cut = (*split)[1].start / 16000.0;
        check("the cut lands between the languages", cut > 2 && cut < 6,
              [&] { return "cut at " + Describe::number(cut) + "s"; });
        // The end of the first part is the start of the second, so no sample is lost or decoded
        // twice.
        check("the parts cover the whole take",
              (*split)[0].start == 0 && (*split)[1].end == 128000 && (*split)[0].end == (*split)[1].start);
    }
    // No split comes back as nullopt, not as a list with one part.
    check("a one-language take does not split", !parts(silence8, enOnly, std::nullopt));
    check("one stray reading does not split a take", !parts(silence8, koWithStray, std::nullopt));
    const auto tail = parts(toneGap705, deThenOneEn, std::nullopt);
    check("one end reading cutting a ~0.9 s tail leaves the take whole", !tail, [&] {
        return "cut at " + Describe::optionalNumber(tail ? std::optional<double>(tail->back().start / 16000.0) : std::nullopt) + "s";
    });
    // These use the silent take, so what differs from the single end reading above is not just the
    // second reading but also the longer tail: Korean starts by 7.0 s of 8.
    const auto twoAtEnd = parts(silence8, enOnly + std::vector<Reading>{r(7.0, "ko", 0.97f), r(7.5, "ko", 0.98f)},
                                std::nullopt);
    check("two sure readings at the end do split", languagesAre(twoAtEnd, {"en", "ko"}),
          [&] { return languagesOf(twoAtEnd); });
    // Two sure readings do not help when the cut falls in the gap at 6.75 s and leaves a part that
    // is too short.
    check("a part under 1.5 s leaves the take whole", !parts(toneGap675, enThenTwoKoLate, std::nullopt));
    // The third argument is given here and empty in the other calls. With it the one "ko" reading
    // at 3.0 s is enough to open a part, although English follows from 3.5 s on.
    const auto live = parts(silence8, koOpening, QStringLiteral("ko"));
    check("live: the opening run still needs only one reading", languagesAre(live, {"ko", "en"}),
          [&] { return languagesOf(live); });

    // Decisions explained.
    struct Explained {
        const char* name;
        // Points at the takes above, which outlive the table, and saves a copy of each. It is
        // dereferenced without a check, so a row must not leave it null.
        const std::vector<float>* samples;
        std::vector<Reading> readings;
        const char* summary;
        // True when summary is only the beginning of the text. The short part reads "part 1."
        // because its decimals depend on where in the gap the cut lands.
        bool prefix;
    };
    const std::vector<Explained> explained = {
        {"explain: a split", &silence8, enThenKoFull, "split", false},
        {"explain: one run", &silence8, enOnly, "no split: one run", false},
        {"explain: one reading mid-take", &silence8, koWithStray, "no split: one reading mid-take", false},
        {"explain: a short part", &toneGap675, enThenTwoKoLate, "no split: part 1.", true},
        {"explain: the de-terms tail", &toneGap705, deThenOneEn, "no split: part 0.90s < 1.5s", false},
    };
    for (const Explained& e : explained) {
        const QString summary = explain(*e.samples, e.readings, std::nullopt).summary();
        const QString want = QString::fromUtf8(e.summary);
        check(QString::fromUtf8(e.name), e.prefix ? summary.startsWith(want) : summary == want, [&] { return summary; });
    }

    // The 0.5 s grid.
    struct Grid {
        const char* name;
        int samples;
        // End of the last window read, in seconds; 0 when nothing has been read yet.
        double after;
        std::optional<double> expected;
    };
    // The result is the last multiple of 0.5 s that the audio has reached, provided it is later
    // than after and at least 1.5. For example 100800 samples are 6.3 s, which gives 6.0 and
    // passes over 5.0 and 5.5 instead of catching up on them.
    const std::vector<Grid> grid = {
        {"grid: nothing before 1.5 s", 23680, 0, std::nullopt},
        {"grid: 1.52 s reads the window ending at 1.5", 24320, 0, 1.5},
        {"grid: exactly 1.5 s reads 1.5", 24000, 0, 1.5},
        {"grid: 5.12 s after 4.5 reads 5.0", 81920, 4.5, 5.0},
        {"grid: 5.12 s after 5.0 reads nothing new", 81920, 5.0, std::nullopt},
        {"grid: 4.25 s after 4.0 reads nothing new", 68000, 4.0, std::nullopt},
        {"grid: a late tick skips the points it missed", 100800, 4.5, 6.0},
    };
    for (const Grid& g : grid) {
        // Exact comparison of doubles is sound here, since multiples of 0.5 have an exact binary
        // form.
        const auto got = gridEnd(g.samples, g.after);
        check(QString::fromUtf8(g.name), got == g.expected, [&] { return Describe::optionalNumber(got); });
    }

    // Harder takes.
    const auto summaryOf = [](const std::vector<float>& s, const std::vector<Reading>& rs) {
        return explain(s, rs, std::nullopt).summary();
    };
    check("explain: de-terms off the grid (run 5) splits", summaryOf(toneGap422, deTermsOffGrid) == QLatin1String("split"),
          [&] { return summaryOf(toneGap422, deTermsOffGrid); });
    // The gap from 4.22 to 4.42 s in 5.12 s of audio leaves a tail of 0.70 to 0.90 s, so only the
    // leading "0." is compared.
    check("explain: de-terms on the grid is left whole",
          summaryOf(toneGap422, deTermsOnGrid).startsWith(QLatin1String("no split: part 0.")),
          [&] { return summaryOf(toneGap422, deTermsOnGrid); });
    // Both runs are sure and well apart, so the refusal has to come from the pair itself, in which
    // neither language is English.
    const std::vector<Reading> koJa = {r(2.0, "ko", 0.97f), r(2.5, "ko", 0.97f), r(5.0, "ja", 0.97f), r(5.5, "ja", 0.97f)};
    check("explain: not English and one other", summaryOf(silence8, koJa) == QLatin1String("no split: not en+one other"),
          [&] { return summaryOf(silence8, koJa); });
    const auto stray = parts(toneGap330, strayLast, std::nullopt);
    // The readings return to English at 5.5 and 6.0, yet no third part appears: the German one
    // runs to the last sample, 102400.
    check("a stray last reading does not cost the switch before it",
          languagesAre(stray, {"en", "de"}) && stray->back().end == 102400,
          [&] { return languagesOf(stray) + " " + summaryOf(toneGap330, strayLast); });
    check("a stray last reading after one run is still a short part",
          summaryOf(toneGap705, deThenOneEn) == QLatin1String("no split: part 0.90s < 1.5s"));

    // Whether a split decode kept every language.
    const std::vector<Part> partsKoEn = {part(0, 48000, "ko"), part(48000, 96000, "en")};
    const std::vector<Part> partsEnFr = {part(0, 48000, "en"), part(48000, 96000, "fr")};
    const std::vector<Part> partsEnKo = {part(0, 108000, "en"), part(108000, 156136, "ko")};
    // An all-English text. It must fail beside an English and a French part, where the French has
    // gone missing.
    const QString dontGo = QStringLiteral("The deadline moved to next Thursday. Don't go now to clear the temporary test.");
    check("keptAll: both languages present", keptAll(QStringLiteral("디자인은 거의 끝났는데 can you check it tonight?"), partsKoEn));
    // The English half has been written out in Hangul, so the text holds no Latin letters to show
    // for the English part.
    check("keptAll: English heard as Hangul is caught", !keptAll(QStringLiteral("디자인은 거의 끝났는데 긴 유 차켓 되나잇"), partsKoEn));
    check("keptAll: French translated to English is caught", !keptAll(dontGo, partsEnFr));
    check("keptAll: French kept",
          keptAll(QStringLiteral("The deadline moved to next Thursday, donc on a un peu plus de temps pour les tests."),
                  partsEnFr));
    // Returns the verdict together with the measurement behind it, so the checks can pin down the
    // rule that decided.
    const auto particles = keptAllCheck(QStringLiteral("메일로는 Notion에 정리하고 Figma 링크는 Jira에 붙어 주세요."), partsEnKo);
    // The text has 15 Latin letters and 18 Hangul syllables. A plain count would give 0.45; the
    // expected 0.217 equals 15 / (15 + 3 × 18), so this take passes only narrowly.
    check("keptAll explained: ko-particles-2 kept on its Latin share",
          particles.first && particles.second.startsWith(QStringLiteral("latin share 0.217 ≥ 0.20")),
          [&] { return particles.second; });
    const auto translated = keptAllCheck(dontGo, partsEnFr);
    // Latin letters cannot separate French from English, so French words are counted instead. The
    // number required is left open in the comparison.
    check("keptAll explained: French translated to English is short of fr words",
          !translated.first && translated.second.contains(QStringLiteral("fr words 0 < ")),
          [&] { return translated.second; });

    // Foreign script in a part.
    const QString measuredPart = QStringLiteral("Mail on it Notion에, Mirela, Figma, Link는 Jira에.");
    const QString en = QStringLiteral("en");
    check("part disagrees: the measured en part in Hangul", partDisagrees(measuredPart, en));
    check("part disagrees: the measured split text as one en part",
          partDisagrees(measuredPart + QStringLiteral(" PUSH어주세요."), en));
    check("part disagrees: kana, Han and Cyrillic in a Latin part",
          partDisagrees(QStringLiteral("Let's talk about it ありがとう"), en) &&
              partDisagrees(QStringLiteral("Je pense 我们"), QStringLiteral("fr")) &&
              partDisagrees(QStringLiteral("Wir fahren на дачу"), QStringLiteral("de")));
    struct Agrees {
        const char* name;
        const char* text;
        const char* language;
    };
    // The rule is not the same both ways: Latin names inside a Korean part are fine, while Hangul
    // inside a Latin one is not. Accented letters count as Latin, and punctuation belongs to no
    // script.
    const std::vector<Agrees> agrees = {
        {"part agrees: the en-fr English part", "The deadline moved to next Thursday.", "en"},
        {"part agrees: the en-fr French part", "Donc on a un peu plus de temps pour les tests.", "fr"},
        {"part agrees: the de-terms English tail (wrong, but (a)'s to fix)", "Give us a like.", "en"},
        {"part agrees: German umlauts are Latin", "Bitte öffne die README und schick den Link über Slack.", "de"},
        {"part agrees: a ko part", "근데 아직 모니터링은 못했어요.", "ko"},
        {"part agrees: a ko part with Latin names", "PUSH어주세요.", "ko"},
        {"part agrees: Japanese punctuation alone is not a script", "Okay、thank you。", "en"},
    };
    for (const Agrees& a : agrees)
        check(QString::fromUtf8(a.name), !partDisagrees(QString::fromUtf8(a.text), QString::fromLatin1(a.language)));

    // An English part that is really another language.
    struct Other {
        const char* name;
        // In the rows kept as English, the text is what the decode in the other language wrote.
        const char* text;
        const char* other;
        // Scores of the English decode and of the other one. They are negative, and the one nearer
        // to zero is the surer.
        float english, theirs;
        bool expected;
    };
    // Both the words and the scores have to point away from English. "Ich habe die Figma" passes
    // on a narrow lead, -0.75 against -0.81. "So ping me on Slack" stays English although German
    // scores a little higher, because its words are English. "Kann ich die Nummern" reads as
    // German but stays English, since -0.02 is far surer than -0.83. The Korean row is turned down
    // whatever its scores, as a language with its own script is not judged here.
    const std::vector<Other> others = {
        {"English part is German: t1's tail", "Schick in Link über Slack.", "de", -0.98f, -0.12f, true},
        {"English part is German: t2's opening", "Kannst du den Pull-Request auf Mirela?", "de", -0.72f, -0.32f, true},
        {"English part is German: t3's opening", "Ich habe die Figma, die ich eigentlich", "de", -0.81f, -0.75f, true},
        {"English part is French: an opening heard as English", "Tu peux me rappeler après le déjeuner ?", "fr", -0.72f,
         -0.1f, true},
        {"English part is English: kept as English in the German decode", "So ping me on Slack if you need anything.",
         "de", -0.08f, -0.07f, false},
        {"English part is English: translated by the German decode, surer as English",
         "Kann ich die Nummern bevor die Call?", "de", -0.02f, -0.83f, false},
        {"English part is English: kept as English in the French decode", "Can you check the Figma file tonight?", "fr",
         -0.26f, -0.4f, false},
        {"English part: not judged beside a language with its own script", "근데 아직 모니터링은 못했어요.", "ko", -0.9f,
         -0.2f, false},
    };
    for (const Other& o : others)
        check(QString::fromUtf8(o.name), englishPartIsOther(QString::fromUtf8(o.text), QString::fromLatin1(o.other),
                                                            o.english, o.theirs) == o.expected);
    check("English part: the check reaches de and fr only",
          reachesLatinCheck("de") && reachesLatinCheck("fr") && !reachesLatinCheck("es") && !reachesLatinCheck("pt") &&
              !reachesLatinCheck("ko"));
    // Portuguese is outside the check's reach, so the answer is no even for a text that is plainly
    // not English.
    check("English part: a Portuguese take is not judged",
          !englishPartIsOther(QStringLiteral("Eu já enviei o hotfix para a produção."), QStringLiteral("pt"), -0.06f,
                              -0.06f));
}
