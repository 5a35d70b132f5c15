/*
 * Builds a greeting sentence for a voice, renders it to a WAV file on a background queue and plays
 * the file from the main thread. A request empties the shared slot of the current sample, takes a
 * new token and hands the rendering to the global queue; the result comes back to the main queue
 * and plays if its token is still the latest. The slot and the token have no lock because they
 * belong to the main thread. A sample's file is removed when it ends, is stopped or arrives too
 * late.
 */
#include "reading/picker/VoiceSample.h"

#include <QHash>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/queues/GlobalQueue.h"
#include "platform/queues/MainQueue.h"
#include "platform/text/LocaleNames.h"
#include "reading/Reader.h"
#include "reading/SpeechPlayer.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Supervisor.h"
#include "synthesis/VoiceOrdering.h"

namespace VoiceSample {

namespace {

const QHash<QString, QString>& koreanNames() {
    static const QHash<QString, QString> names = {
        {"Aria", "아리아"}, {"Luna", "루나"}, {"Mira", "미라"}, {"Iris", "아이리스"}, {"Wren", "렌"},   {"Kai", "카이"},
        {"Milo", "마일로"}, {"Theo", "테오"}, {"Rune", "룬"},   {"Bram", "브람"},     {"Yuna", "유나"},
    };
    return names;
}

// Picks the ending by whether the name's last syllable closes with a consonant. Precomposed
// syllables run in blocks of 28, with the open one first, so a remainder of 0 means no final
// consonant: 렌 is 3084 past 0xAC00, 3084 % 28 = 4, giving 이에요, while 카이 ends in an open syllable
// and gives 예요. An empty name or one left in Latin letters takes 예요.
QString koreanCopula(const QString& name) {
    const QList<uint> scalars = name.toUcs4();
    if (scalars.isEmpty()) return QStringLiteral("예요");
    const uint last = scalars.last();
    const bool syllable = last >= 0xAC00 && last <= 0xD7A3;
    return syllable && (last - 0xAC00) % 28 != 0 ? QStringLiteral("이에요") : QStringLiteral("예요");
}

// The sample now playing (or last played) and its file.
struct Playing {
    std::shared_ptr<SpeechPlayer> player;
    QString path;
    // Told once when the sample stops playing; emptied once told.
    std::function<void()> ended;
};
Playing current;
// Every request takes the next token; only the request holding the latest
// token may play.
uint64_t latestToken = 0;

// The owner hears on the next turn, never inside its own call to stop or play.
void tellEnded() {
    // The exchange empties the slot before the callback is queued, so a second call for the same
    // sample finds nothing to tell.
    if (auto ended = std::exchange(current.ended, nullptr)) MainQueue::async(std::move(ended));
}

void releaseCurrent() {
    if (current.player) {
        // The finish handler goes first, so stopping the player here cannot also run the path for
        // a sample that reached its end.
        current.player->onFinish = nullptr;
        current.player->stop();
    }
    if (!current.path.isEmpty()) Reader::removeAudio(current.path);
    // Must come before the reset below, which would drop the callback untold.
    tellEnded();
    current = Playing{};
}

}  // namespace

QString text(const QString& code, const QString& name, const QString& gender) {
    // Region parts are ignored: "en-US" and "en" give the same sentence.
    const QString key = code.left(2);
    if (key == "en") return "Hi, I am " + name + ". I can read anything you want, right here on your computer.";
    if (key == "ko") {
        // A name without a Hangul spelling is used as it was given.
        const QString hangul = koreanNames().value(name, name);
        return "안녕하세요, 저는 " + hangul + koreanCopula(hangul) + ". " +
               "원하는 글은 뭐든지, 바로 이 컴퓨터에서 읽어 드릴게요.";
    }
    if (key == "ja") return "こんにちは、" + name + "です。読みたいものは何でも、このコンピュータで読み上げます。";
    if (key == "zh") return "你好，我是" + name + "。你想听什么，我都能在这台电脑上为你朗读。";
    if (key == "es") return "Hola, soy " + name + ". Puedo leer lo que quieras, aquí mismo en tu ordenador.";
    if (key == "fr")
        return "Bonjour, je suis " + name + ". Je peux lire tout ce que vous voulez, directement sur votre ordinateur.";
    if (key == "de")
        return "Hallo, ich bin " + name + ". Ich lese dir alles vor, was du willst, direkt auf deinem Computer.";
    if (key == "it") return "Ciao, sono " + name + ". Posso leggere tutto quello che vuoi, qui sul tuo computer.";
    if (key == "pt") return "Olá, eu sou " + name + ". Posso ler o que você quiser, aqui mesmo no seu computador.";
    if (key == "hi") {
        // The verb agrees with the speaker. Any gender but "Male", the empty default included,
        // takes the feminine form.
        const QString verb = gender == "Male" ? QStringLiteral("सकता") : QStringLiteral("सकती");
        return "नमस्ते, मैं " + name + " हूँ। आप जो चाहें, मैं इसी कंप्यूटर पर पढ़कर सुना " + verb + " हूँ।";
    }
    if (key == "ru") return "Привет, я " + name + ". Я прочитаю всё, что захотите, прямо на вашем компьютере.";
    // Any other language: its own name, in itself.
    if (auto own = LocaleNames::localeName(code, code)) return *own;
    return ProviderRegistry::displayName(code);
}

// Hands out a reference to one shared function, so assigning to it replaces the renderer for later
// samples.
Render& render() {
    static Render r = [](const QString& sentence, const LanguagePref& pref) -> std::optional<QString> {
        if (pref.provider != Provider::apple) Supervisor::shared().prepareReading();
        const auto run = RunSynthesizer::synthesize(sentence, 0, pref, false, std::nullopt, false);
        if (!run) return std::nullopt;
        return RunSynthesizer::writeWAV(run->buffer);
    };
    return r;
}

void play(const VoiceOption& voice, const QString& code, std::function<void(bool)> done, std::function<void()> ended) {
    releaseCurrent();
    const uint64_t token = ++latestToken;
    const LanguagePref pref{code, voice.provider, voice.id};
    const QString sentence = text(code, voice.name, voice.gender);
    // Copied here, so replacing the renderer during a synthesis does not touch the one at work.
    const Render renderer = render();
    GlobalQueue::async([token, pref, sentence, renderer, done = std::move(done), ended = std::move(ended)]() mutable {
        const std::optional<QString> path = renderer(sentence, pref);
        MainQueue::async([token, path, done = std::move(done), ended = std::move(ended)]() mutable {
            // With samples A (token 1) and B (token 2) asked for in turn, A's result finds 2 here,
            // deletes its own file and reports false. Its `ended` is dropped uncalled, since A was
            // not heard.
            if (token != latestToken) {
                // Stopped or superseded while it was being made.
                if (path) Reader::removeAudio(*path);
                done(false);
                return;
            }
            std::shared_ptr<SpeechPlayer> player = path ? SpeechPlayer::make(*path) : nullptr;
            if (!player) {
                if (path) Reader::removeAudio(*path);
                done(false);
                return;
            }
            player->setRate(1.0f);
            // The slot is empty at this point: this request released it, and no later one has
            // taken a token. Nothing is lost by overwriting it.
            current = Playing{player, *path, std::move(ended)};
            // A sample that played to its end leaves no file behind.
            std::weak_ptr<SpeechPlayer> weak = player;
            // The handler is stored in the player itself, so it holds the player weakly; a strong
            // reference would keep the player alive through its own handler.
            player->onFinish = [weak, token] {
                MainQueue::async([weak, token] {
                    auto p = weak.lock();
                    // By the time this turn runs, another sample may have started or stop() may
                    // have been called; both have already cleaned up and told the owner.
                    if (!p || token != latestToken || current.player != p) return;
                    if (!current.path.isEmpty()) Reader::removeAudio(current.path);
                    // The player stays in the slot, but with no path a later release does not
                    // remove the file twice.
                    current.path.clear();
                    tellEnded();
                });
            };
            if (!player->play()) {
                // It never played: there is no end to tell.
                current.ended = nullptr;
                releaseCurrent();
                done(false);
                return;
            }
            // `ended` goes through the main queue, so even a very short sample reports its start
            // before its end.
            done(true);
        });
    });
}

void stop() {
    // A render under way is not interrupted. It runs to its end, finds its token outdated and
    // throws its file away.
    ++latestToken;
    releaseCurrent();
}

// False while a sample is still being synthesised, because the slot is filled once the file is
// open.
bool isPlaying() { return current.player && current.player->isPlaying(); }

}  // namespace VoiceSample
