#pragma once
// Takes that change language part-way: turning the language readings taken
// while the key is held into language parts cut at quiet moments, and the
// text checks that judge what the decoder made of a split. Pure functions of
// their arguments and fixed tables; safe on any thread.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace LanguageSwitch {

constexpr double window = 2.0;
constexpr double hop = 0.5;
constexpr float sure = 0.9f;
constexpr double reach = 0.6;
constexpr double shortestPart = 1.5;
constexpr double firstWatch = 1.5;

struct Reading {
    double end = 0;  // seconds from the take's start to the end of the heard audio
    QString code;
    float share = 0;
};

struct Part {
    int start = 0;  // first sample
    int end = 0;    // one past the last sample
    QString language;
    bool operator==(const Part&) const = default;
};

struct Decision {
    std::optional<std::vector<Part>> parts;
    QString reason;  // empty when there are parts
    QString summary() const;
};

bool applies(const QStringList& languages);
std::optional<double> gridEnd(int samples, double after);
Decision explain(const std::vector<float>& samples, const std::vector<Reading>& readings,
                 const std::optional<QString>& opening);
std::optional<std::vector<Part>> parts(const std::vector<float>& samples, const std::vector<Reading>& readings,
                                       const std::optional<QString>& opening);
double quietest(const std::vector<float>& samples, double near, double after, double before);
bool isQuietPart(const Part& part, const std::vector<float>& samples);
// Whether a watch pass over the audio to `end` reads anything the pass that
// ended at `after` did not: speech that went on for more than `tail` seconds
// after it. Speech that stopped within a quarter second reads as it did.
constexpr double tail = 0.25;
bool hasNewSpeech(int after, int end, const std::vector<float>& samples);
// Whether the take's last `pause` seconds are quiet: a pause, not the gap
// between two words.
constexpr double pause = 0.3;
bool endsInPause(const std::vector<float>& samples);

bool hasOwnScript(const QString& language);
bool writtenIn(const QString& text, const QString& language);
std::optional<QString> foreignScript(const QString& text);
bool partDisagrees(const QString& text, const QString& language);
bool reachesLatinCheck(const QString& language);
bool englishPartIsOther(const QString& text, const QString& other, float englishLogprob, float otherLogprob);
std::pair<bool, QString> keptAllCheck(const QString& text, const std::vector<Part>& parts);
bool keptAll(const QString& text, const std::vector<Part>& parts);

}  // namespace LanguageSwitch
