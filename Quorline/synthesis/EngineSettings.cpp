/*
 * Exchanges the voice, speed and pronunciations with the engine through one "/settings" address.
 * Outward, push turns the settings into JSON with body and sends them as a PUT. Inward, pull asks
 * from a thread of its own, reported picks the usable fields out of the answer, and adopt compares
 * them on the main queue with the settings that pull was given. Nothing is kept between calls:
 * each request and callback works on its own copy.
 */
#include "synthesis/EngineSettings.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/process/Http.h"
#include "platform/queues/MainQueue.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/VoiceCatalog.h"

namespace EngineSettings {
namespace {

QString endpoint() { return EngineHttp::url(QStringLiteral("/settings")); }

// The shortest decimal that reads back as the same double, with a point.
QString shortest(double value) {
    // Room to spare: the shortest form of a double takes at most 24 characters. to_chars writes no
    // terminating zero, so the length comes from `end`.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return QString::number(value);
    QString text = QString::fromLatin1(buf, static_cast<qsizetype>(end - buf));
    // A whole number comes out without a point, so 1 is written as "1.0"; 1e+30 stays as it is.
    if (!text.contains('.') && !text.contains('e') && !text.contains("inf") && !text.contains("nan"))
        text += QStringLiteral(".0");
    return text;
}

// On the main queue: the catalogue belongs to the main thread.
void adopt(Prefs copy, const Reported& settings, const std::function<void(const Prefs&)>& then) {
    bool adopted = false;
    if (settings.voice) {
        const QString& voice = *settings.voice;
        if (voice != copy.voice) {
            // A voice the catalogue doesn't list is ignored, and the speed below is still
            // considered.
            if (const auto found = VoiceCatalog::shared().lookup(voice)) {
                copy.voice = voice;
                // The voice also becomes the one chosen for its own language, together with its
                // provider. When no language entry has that code, just the overall voice changes.
                for (LanguagePref& p : copy.languages) {
                    if (p.code == found->code) {
                        p.voice = voice;
                        p.provider = found->voice.provider;
                        break;
                    }
                }
                adopted = true;
            }
        }
    }
    if (settings.speed) {
        const double speed = *settings.speed;
        // The comparison is exact: a speed that misses a selectable one even by rounding is not
        // adopted.
        if (speed != copy.speed && std::find(kSpeeds().begin(), kSpeeds().end(), speed) != kSpeeds().end()) {
            copy.speed = speed;
            adopted = true;
        }
    }
    if (!adopted) return;
    Log::write(QStringLiteral("settings: adopted voice=") + copy.voice + QStringLiteral(" speed=") +
               shortest(copy.speed) + QStringLiteral(" from the engine"));
    then(copy);
}
}  // namespace

QByteArray body(const Prefs& prefs) {
    nlohmann::ordered_json j;
    j["voice"] = prefs.voice.toStdString();
    j["speed"] = prefs.speed;
    // Set before the loop so that an empty vocabulary is sent as [] and not left out.
    j["pronunciations"] = nlohmann::ordered_json::array();
    for (const VocabEntry& e : prefs.pronunciations())
        j["pronunciations"].push_back(
            {{"term", e.term.toStdString()}, {"say", e.say.toStdString()}, {"lang", e.lang.toStdString()}});
    try {
        // dump throws on text that isn't valid UTF-8. The empty result tells push to send nothing.
        return QByteArray::fromStdString(j.dump());
    } catch (...) {
        return QByteArray();
    }
}

std::optional<Reported> reported(const QByteArray& answer) {
    // With exceptions turned off, malformed JSON gives a discarded value. The checks after it run
    // in this order because a const object must not be indexed with a key it lacks.
    const auto j = nlohmann::json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("settings") || !j["settings"].is_object())
        return std::nullopt;
    const nlohmann::json& settings = j["settings"];
    Reported out;
    // A field of the wrong type counts as absent and doesn't spoil the other:
    // {"settings":{"voice":3,"speed":1}} reports no voice and speed 1.0.
    if (settings.contains("voice") && settings["voice"].is_string())
        out.voice = QString::fromStdString(settings["voice"].get<std::string>());
    if (settings.contains("speed") && settings["speed"].is_number()) out.speed = settings["speed"].get<double>();
    return out;
}

void push(const Prefs& prefs) {
    // Whatever listens on the port would get the user's vocabulary: only the
    // running engine may (and EngineHttp sends nothing it could reuse).
    if (!ProviderRegistry::engineIsUp || !ProviderRegistry::engineIsUp()) return;
    const QByteArray data = body(prefs);
    if (data.isEmpty() || !Http::isValidUrl(endpoint())) return;
    Http::Request request;
    request.method = QStringLiteral("PUT");
    request.url = endpoint();
    request.headers = {{"Content-Type", "application/json"}};
    request.body = data;
    request.timeout = 5;
    EngineHttp::send(request, [](const Http::Response& r) {
        if (r.transportFailed) Log::write(QStringLiteral("settings: engine sync failed \u2014 ") + r.error);
        else if (r.status != 200)
            Log::write(QStringLiteral("settings: engine sync returned ") + QString::number(r.status));
    });
}

void pull(const Prefs& prefs, std::function<void(const Prefs&)> then) {
    if (!ProviderRegistry::engineIsUp) return;
    // Asked as a menu opens: whether the engine answers is found off the
    // main thread, which a stopped engine would hold for the whole time-out.
    std::thread([isUp = ProviderRegistry::engineIsUp, url = endpoint(), prefs, then = std::move(then)] {
        // The thread is detached and may outlive the caller, so it holds copies of the hook, the
        // address, the settings and the callback.
        if (!isUp() || !Http::isValidUrl(url)) return;
        Http::Request request;
        request.url = url;
        request.timeout = 5;
        EngineHttp::send(request, [prefs, then](const Http::Response& r) {
            if (r.transportFailed || r.body.isEmpty()) return;
            const auto settings = reported(r.body);
            if (!settings) return;
            MainQueue::async([prefs, settings = *settings, then] { adopt(prefs, settings, then); });
        });
    }).detach();
}

}  // namespace EngineSettings
