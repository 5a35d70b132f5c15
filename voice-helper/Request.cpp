/*
 * Turns one line into exactly one Request alternative, checking types before reading values, so
 * bad input comes back as a RefusedRequest rather than an exception.
 */
#include "Request.h"

#include <nlohmann/json.hpp>

Request parseRequest(const std::string& line) {
    // With exceptions off, malformed JSON yields a discarded value, which the object test below
    // refuses.
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object()) return RefusedRequest{"the request is not a JSON object"};
    // A "load" key decides the kind of request, even when "voice" is present too.
    if (const auto load = request.find("load"); load != request.end()) {
        if (!load->is_string()) return RefusedRequest{"load must name a voice"};
        LoadRequest out{load->get<std::string>(), std::nullopt};
        if (const auto sample = request.find("text"); sample != request.end() && sample->is_string())
            out.sample = sample->get<std::string>();
        return out;
    }
    const auto voice = request.find("voice"), text = request.find("text"), stretchValue = request.find("stretch");
    if (voice == request.end() || !voice->is_string() || text == request.end() || !text->is_string())
        return RefusedRequest{"voice and text must be strings"};
    // A missing or non-numeric stretch counts as 1, while a number out of range is refused.
    const double stretch =
        stretchValue != request.end() && stretchValue->is_number() ? stretchValue->get<double>() : 1.0;
    if (!(stretch >= 0.2 && stretch <= 5.0)) return RefusedRequest{"stretch must lie between 0.2 and 5"};
    SpeakRequest out{voice->get<std::string>(), text->get<std::string>(), stretch, std::nullopt};
    // A level that is not a number is ignored, leaving the rendering unscaled.
    if (const auto level = request.find("level"); level != request.end() && level->is_number())
        out.level = level->get<double>();
    return out;
}
