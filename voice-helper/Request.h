#pragma once
// One request line of the voice helpers' protocol, read without speaking:
// a voice to make ready (with the sample text it speaks once, if any), a text
// to speak, or the reason the line is refused.
#include <optional>
#include <string>
#include <variant>

struct LoadRequest {
    std::string voice;
    std::optional<std::string> sample;
};

struct SpeakRequest {
    std::string voice;
    std::string text;
    double stretch = 1.0;         // within 0.2 … 5
    std::optional<double> level;  // the speech RMS to scale to
};

struct RefusedRequest {
    std::string message;
};

using Request = std::variant<LoadRequest, SpeakRequest, RefusedRequest>;

Request parseRequest(const std::string& line);
