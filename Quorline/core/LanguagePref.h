#pragma once
// One reading language with the voice it is read with.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/JsonFields.h"
#include "core/Provider.h"

struct LanguagePref {
    QString code;  // a language code such as "en-GB"
    Provider provider = Provider::kokoro;
    QString voice;  // the voice id within the provider

    bool operator==(const LanguagePref&) const = default;

    nlohmann::ordered_json toJson() const {
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        j["code"] = code.toStdString();
        j["provider"] = Providers::rawValue(provider).toStdString();
        j["voice"] = voice.toStdString();
        return j;
    }

    // All three keys are required, as strings; the provider must be known.
    static std::optional<LanguagePref> fromJson(const nlohmann::json& v) {
        auto f = JsonFields::requiredStrings(v, {"code", "provider", "voice"});
        if (!f) return std::nullopt;
        auto provider = Providers::fromRaw((*f)[1]);
        if (!provider) return std::nullopt;
        return LanguagePref{(*f)[0], *provider, (*f)[2]};
    }
};
