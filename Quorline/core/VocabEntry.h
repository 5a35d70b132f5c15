#pragma once
// One vocabulary entry: how a word is written, how it is said, and the
// language it applies to (empty for all).
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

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
        if (!v.is_object()) return std::nullopt;
        auto t = v.find("term"), s = v.find("say"), l = v.find("lang");
        if (t == v.end() || s == v.end() || l == v.end()) return std::nullopt;
        if (!t->is_string() || !s->is_string() || !l->is_string()) return std::nullopt;
        return VocabEntry{QString::fromStdString(t->get<std::string>()), QString::fromStdString(s->get<std::string>()),
                          QString::fromStdString(l->get<std::string>())};
    }
};
