#pragma once
// One reading language with the voice it is read with.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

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
        if (!v.is_object()) return std::nullopt;
        auto c = v.find("code"), p = v.find("provider"), s = v.find("voice");
        if (c == v.end() || p == v.end() || s == v.end()) return std::nullopt;
        if (!c->is_string() || !p->is_string() || !s->is_string()) return std::nullopt;
        auto provider = Providers::fromRaw(QString::fromStdString(p->get<std::string>()));
        if (!provider) return std::nullopt;
        return LanguagePref{QString::fromStdString(c->get<std::string>()), *provider,
                            QString::fromStdString(s->get<std::string>())};
    }
};
