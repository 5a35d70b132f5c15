// The pill's voice control: which voice it names and offers for which
// language, how a pick re-voices the running read without a message to the
// client and is saved once, and which reading language the picker takes.
#include <QAction>
#include <QMenu>
#include <memory>

#include "connect-selfcheck/ConnectTestsPillRig.h"
#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/SessionEventMapper.h"
#include "connect-sessions/pill/ConnectPillView.h"
#include "core/L10n.h"
#include "reading/VoicePlanning.h"
#include "synthesis/VoiceOrdering.h"

namespace ConnectTestsPill {
namespace {

// Records each request for voices as language code and onlyLanguage flag. It is held by shared
// pointer, so the rig's callback and the checks see the same list.
struct Asked {
    std::vector<std::pair<QString, bool>> list;
};

const QString& koreanText() {
    static const QString v = QStringLiteral("첫 번째 문장입니다. 두 번째 문장입니다. 세 번째 문장입니다.");
    return v;
}

// The Korean default is the second Korean voice in the catalogue, so a menu that simply marked its
// first item would fail the checks.
const LanguagePref en{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("af_heart")};
const LanguagePref ko{QStringLiteral("ko-KR"), Provider::supertonic, QStringLiteral("st_ko_F3")};

// The order of entries matters: the checks compare the offered ids as ordered lists, and the
// callback in voiceRig keeps this order when it filters.
const std::vector<std::pair<QString, VoiceOption>>& catalogue() {
    static const std::vector<std::pair<QString, VoiceOption>> v = [] {
        auto option = [](const char* id, const char* name, Provider provider, int quality) {
            return VoiceOption{QString::fromUtf8(id),
                               QString::fromUtf8(name),
                               provider,
                               quality,
                               QStringLiteral("Female"),
                               std::nullopt,
                               true,
                               {}};
        };
        return std::vector<std::pair<QString, VoiceOption>>{
            {"en-US", option("af_heart", "Heart", Provider::kokoro, 0)},
            {"en-US", option("af_bella", "Bella", Provider::kokoro, 0)},
            {"en-GB", option("bf_emma", "Emma", Provider::kokoro, 0)},
            {"ko-KR", option("st_ko_F1", "Mina", Provider::supertonic, 0)},
            {"ko-KR", option("st_ko_F3", "Sora", Provider::supertonic, 0)},
            {"ko-KR", option("com.apple.voice.compact.ko-KR.Yuna", "Yuna", Provider::apple, 1)},
        };
    }();
    return v;
}

// Turns a voice id into a full language entry, so the voice decides the language code: "bf_emma"
// gives en-GB even when the session declared en-US. An id outside the catalogue gives none, which
// the unknown voice check relies on.
std::optional<LanguagePref> lookUp(const QString& voiceId) {
    for (const auto& [code, option] : catalogue())
        if (option.id == voiceId) return LanguagePref{code, option.provider, option.id};
    return std::nullopt;
}

// Builds a rig whose host declares the given languages and whose voices come from the catalogue
// above, and returns it with the record of what the pill asked for.
std::pair<Rig, std::shared_ptr<Asked>> voiceRig(const std::vector<LanguagePref>& languages) {
    Rig rig;
    auto asked = std::make_shared<Asked>();
    rig.b.host->languages = languages;
    // Router and host get the same lookup, so both resolve an id to the same language and
    // provider.
    rig.b.router->resolveVoice = lookUp;
    rig.b.host->resolve = lookUp;
    rig.pill->voiceOptions = [asked](const LanguagePref& language, bool onlyLanguage) {
        asked->list.emplace_back(language.code, onlyLanguage);
        QStringList codes{language.code};
        // Only a sole English language widens to both accents: en-US with the flag set gives
        // af_heart, af_bella and bf_emma, while ko-KR with the flag clear gives its three Korean
        // voices.
        if (onlyLanguage && language.code.startsWith(QLatin1String("en"))) codes = {"en-US", "en-GB"};
        std::vector<VoiceOption> out;
        for (const auto& [code, option] : catalogue())
            if (codes.contains(code)) out.push_back(option);
        return out;
    };
    // The rig is copied into the pair, but its pill, display and timers are shared pointers, so
    // the callback set above stays in effect for the caller.
    return {rig, asked};
}

QString idsText(const std::optional<ConnectVoiceChoices>& choices) {
    QStringList out;
    if (choices)
        for (const QString& id : choices->ids()) out << id;
    return "[" + out.join(", ") + "]";
}

// None both when the pill has no model and when the model names no voice.
std::optional<QString> voiceOf(const Rig& r) { return r.pill->model() ? r.pill->model()->voiceID : std::nullopt; }

void menuChecks(const ConnectVoiceChoices& choices) {
    // The menu is made without a parent, so the unique_ptr has to free it. The actions listed
    // below are used only while it lives.
    std::unique_ptr<QMenu> menu(ConnectPillView::voiceMenu(choices, nullptr));
    const QList<QAction*> items = menu->actions();
    QStringList titles;
    QList<QAction*> on;
    for (QAction* a : items) {
        // The asterisk marks checked items in the text shown when the check fails.
        titles << a->text() + (a->isChecked() ? "*" : "");
        if (a->isChecked()) on << a;
    }
    check("connect pill: voice: one item checked, the current voice",
          on.size() == 1 && on.first()->data().toString() == QLatin1String("st_ko_F3"),
          [titles] { return titles.join("|"); });
    // A heading is an item that carries no data and is not a separator. The flag stays true for an
    // empty menu, so the check below also asks for items before it reads the first one.
    bool headingsDisabled = true;
    for (QAction* a : items)
        if (!a->data().isValid() && !a->isSeparator() && a->isEnabled()) headingsDisabled = false;
    check("connect pill: voice: the menu says which language it changes; headings are not choosable",
          !items.isEmpty() &&
              items.first()->text() == L(QStringLiteral("Voice for %@"), ProviderRegistry::shortName("ko-KR")) &&
              headingsDisabled);
}

}  // namespace

void voice() {
    auto [r, asked] = voiceRig({en, ko});
    const auto c1 = ConnectTestsB::conn(1);
    r.b.send(c1, read("k", koreanText()));
    // Later steps index the first and second sentences, so any other split stops here. The detail
    // shows -1 when there was no playback at all.
    if (r.b.playbacks().empty() || r.b.playbacks().back()->sentences().size() != 3) {
        check("connect pill: voice: three Korean sentences", false, [&] {
            return QString::number(r.b.playbacks().empty() ? -1 : int(r.b.playbacks().back()->sentences().size()));
        });
        return;
    }
    auto& p = *r.b.playbacks().back();
    check("connect pill: voice: the pill names the voice reading the session's language",
          voiceOf(r) == QStringLiteral("st_ko_F3"), [&] { return voiceOf(r).value_or("nil"); });
    const auto choices = r.pill->voiceChoices();
    // With two languages declared the pill must ask for Korean with the flag clear, and the ids
    // must come back in catalogue order.
    check("connect pill: voice: the menu lists the session language's voices",
          choices &&
              choices->ids() == std::vector<QString>{"st_ko_F1", "st_ko_F3", "com.apple.voice.compact.ko-KR.Yuna"} &&
              !asked->list.empty() && asked->list.back() == std::pair<QString, bool>{"ko-KR", false},
          [&] { return idsText(choices); });
    check("connect pill: voice: the current voice is marked, the language named",
          choices && choices->current == QLatin1String("st_ko_F3") &&
              choices->language == ProviderRegistry::shortName("ko-KR"));
    if (choices) menuChecks(*choices);

    p.play(p.sentences()[0]->range());
    r.pill->next();
    const TextRange second = p.sentences()[1]->range();
    // Reports the second sentence as the one being read, by calling the playback's callback
    // directly. The pick below therefore happens in the middle of the text and not at its start.
    if (p.onSentence) p.onSentence(second);
    // The mark is taken after the move to the second sentence, so the messages counted from here
    // are those that follow the pick.
    const qsizetype m = count(c1);
    r.pill->setVoice("st_ko_F1");
    // Only the Korean entry changes, from st_ko_F3 to st_ko_F1. English keeps af_heart, and the
    // declared order stays.
    const QString revoiced = QStringLiteral("languages en-US=af_heart,ko-KR=st_ko_F1");
    check("connect pill: voice: a pick re-voices the read (the language's voice replaced, the others kept)",
          !p.calls.isEmpty() && p.calls.last() == revoiced, [&] { return p.calls.isEmpty() ? "" : p.calls.last(); });
    check("connect pill: voice: nothing is sent for the pick itself", types(c1, m).isEmpty(),
          [&] { return types(c1, m).join(", "); });
    const auto after = r.pill->voiceChoices();
    check("connect pill: voice: the pill and the menu follow the pick",
          voiceOf(r) == QStringLiteral("st_ko_F1") && after && after->current == QLatin1String("st_ko_F1"));

    // Plays the current sentence again and then reports a word of two characters at the start of
    // the second sentence. If the pick had lost the place, the bounds checked below would differ.
    p.play(p.sentences()[size_t(p.currentSentenceIndex())]->range());
    if (p.onTimedWord) p.onTimedWord(TextRange{second.location, 2}, 1, 0);
    QStringList since = types(c1, m);
    // Progress messages are left out of the comparison, which is about sentence and word only.
    since.removeAll("progress");
    const auto sentSince = ConnectTestsB::sent(c1, m);
    const auto trimmed = SessionEventMapper::trimmed(second, koreanText());
    bool bounds = !sentSince.isEmpty();
    if (bounds) {
        const ConnectMessage& first = sentSince.first();
        // The end is exclusive: a trimmed range at 12 with length 11 must be sent as start 12 and
        // end 23. If trimming gives no range, the message must carry neither member.
        if (trimmed)
            bounds = first.integer("start") == trimmed->location &&
                     first.integer("end") == trimmed->location + trimmed->length;
        else bounds = !first.member("start") && !first.member("end");
    }
    check("connect pill: voice: the owner then gets sentence and word for the same sentence, nothing else",
          since == QStringList{"sentence", "word"} && bounds, [&] { return types(c1, m).join(", "); });

    const qsizetype m2 = count(c1);
    r.pill->setVoice("st_ko_F1");
    r.pill->setVoice("no_such_voice");
    // Comparing the last call is not enough, since a repeated pick would add a call with the same
    // text. The count must stay at the one call from the first pick.
    const auto languageCalls = std::count_if(p.calls.begin(), p.calls.end(),
                                             [](const QString& c) { return c.startsWith(QLatin1String("languages")); });
    check("connect pill: voice: the same voice again, or an unknown one, does nothing",
          p.calls.last() == revoiced && languageCalls == 1 && types(c1, m2).isEmpty());
    check("connect pill: voice: a pick is saved as the default, once (not for a repeat or an unknown voice)",
          r.b.host->savedVoices == QStringList{"st_ko_F1"}, [&] { return r.b.host->savedVoices.join(", "); });
    r.pill->stop();
    // Stopping first also means that the read sent next begins as a new session and not as a
    // preemption.
    check("connect pill: voice: nothing to offer once the session is over", !r.pill->voiceChoices());
    r.b.send(c1, read("k2", koreanText()));
    // The expected list is compared with both the new playback and the host, so the pick must be
    // saved and also used.
    const std::vector<LanguagePref> saved{en,
                                          {QStringLiteral("ko-KR"), Provider::supertonic, QStringLiteral("st_ko_F1")}};
    check("connect pill: voice: the next read starts in the saved voice",
          r.b.playbacks().back()->languages() == saved && voiceOf(r) == QStringLiteral("st_ko_F1") &&
              r.b.host->languages == saved,
          [&] {
              QStringList out;
              for (const LanguagePref& l : r.b.host->languages) out << l.code + "=" + l.voice;
              return out.join(", ");
          });

    // A second rig with English as its only language, free of the Korean pick saved above.
    auto [r2, asked2] = voiceRig({en});
    const auto c2 = ConnectTestsB::conn(2);
    r2.b.send(c2, read("e", threeSentences()));
    const auto english = r2.pill->voiceChoices();
    // A sole language sets the flag in the request, and the choices then carry no language name.
    check("connect pill: voice: English alone lists both accents, no language named",
          english && english->ids() == std::vector<QString>{"af_heart", "af_bella", "bf_emma"} && !english->language &&
              !asked2->list.empty() && asked2->list.back() == std::pair<QString, bool>{"en-US", true},
          [&] { return idsText(english); });
    r2.pill->setVoice("bf_emma");
    const auto british = r2.pill->voiceChoices();
    // The list must hold exactly one entry: en-GB takes the place of en-US and is not added beside
    // it.
    check("connect pill: voice: a British pick replaces the American entry",
          !r2.b.playbacks().empty() &&
              r2.b.playbacks().back()->languages() ==
                  std::vector<LanguagePref>{{QStringLiteral("en-GB"), Provider::kokoro, QStringLiteral("bf_emma")}} &&
              british && british->current == QLatin1String("bf_emma") && voiceOf(r2) == QStringLiteral("bf_emma"));

    // This voice is not in the catalogue and need not be, as the remaining checks call
    // pickerLanguage directly, without a rig.
    const LanguagePref ja{QStringLiteral("ja-JP"), Provider::kokoro, QStringLiteral("jf_alpha")};
    // The text is Korean, yet the only declared language wins.
    check("connect pill: voice: picker language — one declared is it",
          VoicePlanning::pickerLanguage(koreanText(), {en}) == en);
    // English comes first in the list, so picking Korean shows that the text decides and not the
    // order.
    check("connect pill: voice: picker language — Korean text over English and Korean is Korean",
          VoicePlanning::pickerLanguage(koreanText(), {en, ko}) == ko);
    check("connect pill: voice: picker language — English text is English",
          VoicePlanning::pickerLanguage(threeSentences(), {en, ja}) == en);
}

}  // namespace ConnectTestsPill
