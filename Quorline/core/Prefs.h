#pragma once
// Every user setting in one value record, persisted whole as one JSON object
// ("config.json", see PrefsStore). The JSON key of each field is its name.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/HaloWorkingStyle.h"
#include "core/KeyCombo.h"
#include "core/L10n.h"
#include "core/LanguagePref.h"
#include "core/VocabEntry.h"

struct Prefs {
    QString voice = QStringLiteral("bf_emma");
    double speed = 1.0;
    std::vector<LanguagePref> languages;
    bool showInDock = true;
    QString appearance = QStringLiteral("system");
    bool renderMarkdown = true;
    double textScale = 1.0;
    bool followAlong = true;
    bool oneVoiceForMixes = false;
    double panelOpacity = 1.0;
    QString highlightColor = QStringLiteral("green");
    QString panelFrame;
    QString homeFrame;
    bool hasSeenWelcome = false;
    bool triedRead = false;
    bool triedDictation = false;
    bool onboardingDone = false;
    bool startedEarly = false;
    QString lastRunVersion;
    QString acceptedTermsVersion;
    QString acceptedTermsAt;
    bool naturalVoicesAdopted = false;
    bool languagesConfirmed = false;
    bool dictationEnabled = true;
    QString dictationHotkey = QStringLiteral("rightOption");
    bool toggleDictation = false;
    QString dictationLanguage = QStringLiteral("en");
    bool removeFillers = true;
    bool keepTranscriptOnClipboard = false;
    bool separateShortcuts = true;
    KeyCombo readShortcut = KeyCombo::defaultRead();
    bool halo = true;
    HaloWorkingStyle workingIndicator = HaloWorkingStyle::spinner;
    bool liveTyping = false;
    bool liveTypingMigrated = true;
    std::vector<VocabEntry> vocabularyEntries;
    QString vocabulary;
    QString replacements;
    KeyCombo voiceKey = KeyCombo::defaultVoice();

    // Keys of the file that this build does not know (a newer version's),
    // written back unchanged on save. Not a setting: equality ignores them.
    struct OtherKeys {
        nlohmann::json object = nlohmann::json::object();
        bool operator==(const OtherKeys&) const { return true; }
    };
    OtherKeys otherKeys;

    bool operator==(const Prefs&) const = default;

    // The tolerant decoder: a missing, null or mistyped key keeps its default
    // (or derived default); a top level that is not an object gives Prefs().
    // A list element that does not decode is dropped alone and counted in
    // `dropped` when given.
    static Prefs fromJson(const nlohmann::json& value, int* dropped = nullptr);
    // A JSON text into Prefs; none only when the text is not JSON at all.
    static std::optional<Prefs> decode(const QByteArray& text, int* dropped = nullptr);
    // Every field, also when it equals its default.
    nlohmann::ordered_json toJson() const;
    // The compact file form; none when a number cannot be written in JSON.
    std::optional<QByteArray> encode() const;
    // This record with only the settings that differ between `before` and
    // `after` taken from `after`: an editor working on an older copy hands
    // back its user's changes without undoing what changed meanwhile.
    Prefs withChanges(const Prefs& before, const Prefs& after) const;

    // The interface language the settings imply: the system's while only an
    // unconfirmed English default is listed, else the first language's.
    AppLanguage displayLanguage() const;
    // First two letters of each reading language, lower-cased, without
    // repeats; ["en"] when nothing remains.
    QStringList dictationLanguages() const;
    QStringList vocabularyTerms() const;
    // Terms of the entries for all languages or for exactly this code.
    QStringList vocabularyTerms(const QString& languageCode) const;
    // Entries with both a term and a spoken form.
    std::vector<VocabEntry> pronunciations() const;
    // "left -> right" lines of `replacements`.
    std::vector<std::pair<QString, QString>> replacementPairs() const;

    // Takes an edited reading-language list; a first language read with an
    // engine (Kokoro) voice also becomes the reading voice.
    void declare(const std::vector<LanguagePref>& list) {
        languages = list;
        if (!list.empty() && list.front().provider == Provider::kokoro) voice = list.front().voice;
    }

    // Trims blanks and tabs (not line breaks) from both ends, as every
    // settings text rule does.
    static QString trimmingBlanks(const QString& text);
};
