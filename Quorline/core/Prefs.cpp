/*
 * Converts the settings record to and from JSON and answers questions derived from it. Reading
 * starts from a default record and lets each well-typed key overwrite its field; a field derived
 * from another is set after its source is read and before its own key. Keys unknown here are set
 * aside and put back on writing. Merging two edits goes through the same JSON form, key by key.
 * The remaining methods compute their answers afresh from the languages, vocabulary entries and
 * replacement lines.
 */
#include "core/Prefs.h"

#include <cmath>
#include <set>

#include "core/JsonFields.h"
#include "core/Log.h"
#include "core/ReadingHighlight.h"

using nlohmann::json;

namespace {

// Each reader leaves `out` alone unless the key is present with its type.
class Reader {
public:
    explicit Reader(const json& object, int* dropped) : object_(object), dropped_(dropped) {}

    // The result points into the JSON object. An explicit null counts as absent, so the readers
    // below leave the default standing for both.
    const json* find(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    void text(const char* key, QString& out) const {
        if (const json* v = find(key); v && v->is_string()) out = QString::fromStdString(v->get<std::string>());
    }
    // Whole numbers count too, so a speed of 1 reads as 1.0. Ranges are not checked here.
    void number(const char* key, double& out) const {
        if (const json* v = find(key); v && v->is_number()) out = v->get<double>();
    }
    void flag(const char* key, bool& out) const {
        if (const json* v = find(key); v && v->is_boolean()) out = v->get<bool>();
    }
    void combo(const char* key, KeyCombo& out) const {
        if (const json* v = find(key))
            if (auto c = KeyCombo::fromJson(*v)) out = *c;
    }
    // Entry by entry: an entry that does not decode is dropped alone, so one
    // damaged entry cannot empty the list at the next save.
    template <typename T>
    void eachOf(const char* key, std::vector<T>& out) const {
        const json* v = find(key);
        if (!v || !v->is_array()) return;
        // Collected apart and swapped in at the end: an array in the file replaces the whole list,
        // even with an empty one, while a missing key or another type leaves `out` as it was.
        std::vector<T> items;
        for (const json& e : *v) {
            if (auto item = T::fromJson(e)) items.push_back(std::move(*item));
            else {
                Log::write(QStringLiteral("settings: dropped a %1 entry that could not be read").arg(key));
                // Adds to the caller's count, which runs on across both lists of a record, so the
                // caller must start it at zero.
                if (dropped_) ++*dropped_;
            }
        }
        out = std::move(items);
    }

private:
    // Borrowed, not copied: the JSON value must outlive the reader.
    const json& object_;
    int* dropped_;
};

template <typename J>
J encodeList(const auto& items) {
    // Starting from an explicit array makes an empty list come out as [] and not as null, which
    // would read back as a missing key.
    J array = J::array();
    for (const auto& item : items) array.push_back(item.toJson());
    return array;
}

}  // namespace

Prefs Prefs::fromJson(const json& value, int* dropped) {
    Prefs p;
    if (!value.is_object()) return p;
    Reader r(value, dropped);
    r.text("voice", p.voice);
    r.number("speed", p.speed);
    r.eachOf("languages", p.languages);
    r.flag("showInDock", p.showInDock);
    r.text("appearance", p.appearance);
    r.flag("renderMarkdown", p.renderMarkdown);
    r.number("textScale", p.textScale);
    r.flag("followAlong", p.followAlong);
    r.flag("oneVoiceForMixes", p.oneVoiceForMixes);
    r.number("panelOpacity", p.panelOpacity);
    r.text("highlightColor", p.highlightColor);
    r.text("panelFrame", p.panelFrame);
    r.text("homeFrame", p.homeFrame);
    r.flag("hasSeenWelcome", p.hasSeenWelcome);
    r.flag("triedRead", p.triedRead);
    r.flag("triedDictation", p.triedDictation);
    // Files written before these keys existed derive them.
    p.onboardingDone = p.hasSeenWelcome;
    // An explicit key wins over the value just derived from `hasSeenWelcome`.
    r.flag("onboardingDone", p.onboardingDone);
    r.text("lastRunVersion", p.lastRunVersion);
    r.text("acceptedTermsVersion", p.acceptedTermsVersion);
    r.text("acceptedTermsAt", p.acceptedTermsAt);
    r.flag("startedEarly", p.startedEarly);
    r.flag("naturalVoicesAdopted", p.naturalVoicesAdopted);
    // Needs the final `onboardingDone`. A file with `hasSeenWelcome` true and neither of the two
    // later keys ends with both of them true.
    p.languagesConfirmed = p.onboardingDone;
    r.flag("languagesConfirmed", p.languagesConfirmed);
    r.flag("dictationEnabled", p.dictationEnabled);
    r.text("dictationHotkey", p.dictationHotkey);
    // The older hotkey name supplies the combination first; a `voiceKey` that decodes then
    // replaces it. In the other order the old name would override the newer key.
    p.voiceKey = KeyCombo::fromLegacyName(p.dictationHotkey);
    r.combo("voiceKey", p.voiceKey);
    r.flag("toggleDictation", p.toggleDictation);
    r.text("dictationLanguage", p.dictationLanguage);
    r.flag("removeFillers", p.removeFillers);
    r.flag("keepTranscriptOnClipboard", p.keepTranscriptOnClipboard);
    r.flag("separateShortcuts", p.separateShortcuts);
    r.combo("readShortcut", p.readShortcut);
    r.flag("halo", p.halo);
    if (const json* v = r.find("workingIndicator"); v && v->is_string())
        if (auto style = HaloWorkingStyles::fromRaw(QString::fromStdString(v->get<std::string>())))
            p.workingIndicator = *style;
    r.flag("liveTyping", p.liveTyping);
    r.eachOf("vocabularyEntries", p.vocabularyEntries);
    r.text("vocabulary", p.vocabulary);
    r.text("replacements", p.replacements);

    // Stores the id of the colour that the lookup settles on, so the field can differ from the
    // text in the file and the next save writes the id.
    p.highlightColor = ReadingHighlight::resolve(p.highlightColor).id;

    // Live typing across several dictation languages was switched off once,
    // for files written before that change.
    bool migrated = false;
    // Read into a local that starts false because the field itself defaults to true: an absent key
    // must mean that the change has not been applied.
    r.flag("liveTypingMigrated", migrated);
    // Counts distinct two-letter codes, so the languages must be read by now. With en-GB and de-DE
    // live typing goes off; with en-GB and en-US there is one code and it stays on.
    if (!migrated && p.liveTyping && p.dictationLanguages().size() >= 2) p.liveTyping = false;
    // Once saved, this keeps a later choice to switch live typing back on from being undone at the
    // next load.
    p.liveTypingMigrated = true;

    // The known keys are those a default record writes, so a new setting must be added to `toJson`
    // as well as to the reads above; otherwise its key lands among the unknown ones.
    static const std::set<std::string> known = [] {
        std::set<std::string> keys;
        const nlohmann::ordered_json defaults = Prefs().toJson();
        for (auto it = defaults.begin(); it != defaults.end(); ++it) keys.insert(it.key());
        return keys;
    }();
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!known.count(it.key())) p.otherKeys.object[it.key()] = it.value();
    return p;
}

std::optional<Prefs> Prefs::decode(const QByteArray& text, int* dropped) {
    json parsed = JsonFields::parse(text);
    if (parsed.is_discarded()) return std::nullopt;
    return fromJson(parsed, dropped);
}

// Compares the JSON forms of `before` and `after` and lays the differing keys over this record. If
// only speed went from 1.0 to 1.5 there, a voice changed here meanwhile survives. A list is a
// single key, so a changed list is taken whole from `after`.
Prefs Prefs::withChanges(const Prefs& before, const Prefs& after) const {
    if (before == after) return *this;
    const auto from = before.toJson(), to = after.toJson();
    // Dumping and parsing turns the ordered JSON into the plain type that `fromJson` takes. Every
    // setting is present in it, so the defaults derived for older files are overwritten by the
    // real values.
    json merged = json::parse(toJson().dump());
    for (const auto& [key, value] : to.items())
        if (!from.contains(key) || from[key] != value) merged[key] = json::parse(value.dump());
    Prefs out = fromJson(merged);
    // Unknown keys that differ in `after` were merged too; this puts back the ones this record
    // holds.
    out.otherKeys = otherKeys;
    return out;
}

// The order of these assignments is the order of the keys in the file.
nlohmann::ordered_json Prefs::toJson() const {
    using oj = nlohmann::ordered_json;
    oj j = oj::object();
    auto s = [](const QString& t) { return t.toStdString(); };
    j["voice"] = s(voice);
    j["speed"] = speed;
    j["languages"] = encodeList<oj>(languages);
    j["showInDock"] = showInDock;
    j["appearance"] = s(appearance);
    j["renderMarkdown"] = renderMarkdown;
    j["textScale"] = textScale;
    j["panelOpacity"] = panelOpacity;
    j["panelFrame"] = s(panelFrame);
    j["homeFrame"] = s(homeFrame);
    j["hasSeenWelcome"] = hasSeenWelcome;
    j["triedRead"] = triedRead;
    j["triedDictation"] = triedDictation;
    j["onboardingDone"] = onboardingDone;
    j["lastRunVersion"] = s(lastRunVersion);
    j["acceptedTermsVersion"] = s(acceptedTermsVersion);
    j["acceptedTermsAt"] = s(acceptedTermsAt);
    j["startedEarly"] = startedEarly;
    j["naturalVoicesAdopted"] = naturalVoicesAdopted;
    j["languagesConfirmed"] = languagesConfirmed;
    j["dictationEnabled"] = dictationEnabled;
    j["dictationHotkey"] = s(dictationHotkey);
    j["toggleDictation"] = toggleDictation;
    j["dictationLanguage"] = s(dictationLanguage);
    j["removeFillers"] = removeFillers;
    j["separateShortcuts"] = separateShortcuts;
    j["readShortcut"] = readShortcut.toJson();
    j["voiceKey"] = voiceKey.toJson();
    j["halo"] = halo;
    j["workingIndicator"] = s(HaloWorkingStyles::rawValue(workingIndicator));
    j["liveTyping"] = liveTyping;
    j["liveTypingMigrated"] = liveTypingMigrated;
    j["keepTranscriptOnClipboard"] = keepTranscriptOnClipboard;
    j["vocabularyEntries"] = encodeList<oj>(vocabularyEntries);
    j["vocabulary"] = s(vocabulary);
    j["replacements"] = s(replacements);
    j["followAlong"] = followAlong;
    j["highlightColor"] = s(highlightColor);
    j["oneVoiceForMixes"] = oneVoiceForMixes;
    // Kept unknown keys follow the settings, and a setting wins over a kept key of the same name.
    for (auto it = otherKeys.object.begin(); it != otherKeys.object.end(); ++it)
        if (!j.contains(it.key())) j[it.key()] = it.value();
    return j;
}

std::optional<QByteArray> Prefs::encode() const {
    // JSON has no NaN or infinity; such a record is not written at all.
    for (double v : {speed, textScale, panelOpacity})
        if (!std::isfinite(v)) return std::nullopt;
    // Without the check above, a NaN would be dumped as null and read back as the default.
    const std::string text = toJson().dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

AppLanguage Prefs::displayLanguage() const {
    if (languages.empty()) return AppLanguage::system();
    // All the conditions must hold: en-GB alone with both flags false follows the system, while
    // en-GB followed by ja-JP goes by en-GB.
    if (languages.size() == 1 && languages.front().code.startsWith(QLatin1String("en")) && !onboardingDone &&
        !languagesConfirmed)
        return AppLanguage::system();
    return AppLanguage::resolve(languages.front().code);
}

QStringList Prefs::dictationLanguages() const {
    QStringList out;
    for (const LanguagePref& l : languages) {
        // Keeps list order: en-GB, en-US, JA-jp give "en", "ja".
        QString code = l.code.left(2).toLower();
        if (!code.isEmpty() && !out.contains(code)) out << code;
    }
    if (out.isEmpty()) out << QStringLiteral("en");
    return out;
}

QStringList Prefs::vocabularyTerms() const {
    QStringList out;
    for (const VocabEntry& e : vocabularyEntries)
        if (!e.term.isEmpty()) out << e.term;
    return out;
}

QStringList Prefs::vocabularyTerms(const QString& languageCode) const {
    QStringList out;
    for (const VocabEntry& e : vocabularyEntries)
        if (!e.term.isEmpty() && (e.lang.isEmpty() || e.lang == languageCode)) out << e.term;
    return out;
}

// Entries are copied whole and not filtered by language; `lang` goes along for the caller to
// judge.
std::vector<VocabEntry> Prefs::pronunciations() const {
    std::vector<VocabEntry> out;
    for (const VocabEntry& e : vocabularyEntries)
        if (!e.term.isEmpty() && !e.say.isEmpty()) out.push_back(e);
    return out;
}

std::vector<std::pair<QString, QString>> Prefs::replacementPairs() const {
    std::vector<std::pair<QString, QString>> out;
    const QStringList lines = replacements.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList parts = line.split(QStringLiteral("->"));
        // Exactly one arrow is required: "a -> b -> c" splits into three parts and is skipped, as
        // is a line without an arrow.
        if (parts.size() != 2) continue;
        QString left = trimmingBlanks(parts[0]);
        // Only the left side must hold text; "um ->" gives "um" with an empty replacement.
        if (left.isEmpty()) continue;
        out.emplace_back(std::move(left), trimmingBlanks(parts[1]));
    }
    return out;
}

QString Prefs::trimmingBlanks(const QString& s) {
    // Both ends move inward and stop when they meet, so a string of blanks alone gives an empty
    // result.
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
    while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
    return s.mid(a, b - a);
}
