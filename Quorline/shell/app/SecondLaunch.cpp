/*
 * Carries a second launch's request to the running instance as a JSON object, and names the socket
 * where that instance is found. encode() leaves out the optional fields that were not given, and
 * decode() reads a missing one back as empty, so "not given" survives the trip.
 */
#include "shell/app/SecondLaunch.h"

#include <nlohmann/json.hpp>

#include "core/Constants.h"
#include "core/JsonFields.h"
#include "platform/process/InstanceChannel.h"

QByteArray SecondLaunch::encode() const {
    nlohmann::json j;
    j["arguments"] = nlohmann::json::array();
    for (const QString& a : arguments) j["arguments"].push_back(a.toStdString());
    if (input.text) j["text"] = input.text->toStdString();
    if (input.voice) j["voice"] = input.voice->toStdString();
    if (input.speed) j["speed"] = *input.speed;
    return QByteArray::fromStdString(j.dump());
}

std::optional<SecondLaunch> SecondLaunch::decode(const QByteArray& bytes) {
    const nlohmann::json j = JsonFields::parse(bytes);
    if (!j.is_object()) return std::nullopt;
    const auto args = j.find("arguments");
    if (args == j.end() || !args->is_array()) return std::nullopt;
    SecondLaunch request;
    for (const auto& a : *args) {
        if (!a.is_string()) return std::nullopt;
        request.arguments << QString::fromStdString(a.get<std::string>());
    }
    // Only the arguments are strict: one that is not a string refuses the whole request. A text,
    // voice or speed of the wrong type merely counts as not given, so a speed sent as "2" decodes
    // to no speed.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    request.input.text = text("text");
    request.input.voice = text("voice");
    if (const auto speed = j.find("speed"); speed != j.end() && speed->is_number())
        request.input.speed = LaunchInput::acceptedSpeed(speed->get<double>());
    return request;
}

QString SecondLaunch::socketPath() {
    // A test home is a world of its own: its instance is found there.
    if (kTestHome()) return *kTestHome() + QStringLiteral("/quorline-instance.sock");
    return InstanceChannel::socketPath(QStringLiteral("quorline") + kVariantSlug());
}
