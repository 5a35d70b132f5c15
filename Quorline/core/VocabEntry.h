#pragma once
// One vocabulary entry: how a word is written, how it is said, and the
// language it applies to (empty for all).
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/JsonFields.h"

struct VocabEntry {
    QString term;
    QString say;
    QString lang;

    bool operator==(const VocabEntry&) const = default;

    nlohmann::ordered_json toJson() const {
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        j["term"] = term.toStdString();
        j["say"] = say.toStdString();
        j["lang"] = lang.toStdString();
        return j;
    }

    // All three keys are required, as strings.
    static std::optional<VocabEntry> fromJson(const nlohmann::json& v) {
        auto f = JsonFields::requiredStrings(v, {"term", "say", "lang"});
        if (!f) return std::nullopt;
        return VocabEntry{(*f)[0], (*f)[1], (*f)[2]};
    }
};
