// A request line to the festival and flite voice helpers, from the engine:
// any bytes are refused with a reason or read as a voice to load or a text to
// speak at a stretch within bounds; a read request said again reads back the
// same, and its level scales a rendering without leaving the sample range.
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "FuzzSupport.h"
#include "Level.h"
#include "Request.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Request request = parseRequest(std::string(reinterpret_cast<const char*>(data), size));
    if (const auto* refused = std::get_if<RefusedRequest>(&request)) {
        if (refused->message.empty()) std::abort();
        return 0;
    }
    if (const auto* load = std::get_if<LoadRequest>(&request)) {
        nlohmann::json again{{"load", load->voice}};
        if (load->sample) again["text"] = *load->sample;
        const auto back = parseRequest(again.dump());
        const auto* same = std::get_if<LoadRequest>(&back);
        if (!same || same->voice != load->voice || same->sample != load->sample) std::abort();
        return 0;
    }
    const auto& speak = std::get<SpeakRequest>(request);
    if (!(speak.stretch >= 0.2 && speak.stretch <= 5.0)) std::abort();
    nlohmann::json again{{"voice", speak.voice}, {"text", speak.text}, {"stretch", speak.stretch}};
    if (speak.level && std::isfinite(*speak.level)) again["level"] = *speak.level;
    const auto back = parseRequest(again.dump());
    const auto* same = std::get_if<SpeakRequest>(&back);
    if (!same || same->voice != speak.voice || same->text != speak.text || same->stretch != speak.stretch) std::abort();
    if (speak.level) {
        std::vector<int16_t> samples(1600);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(12000 * std::sin(double(i) * 0.07) * (i % 400 < 300 ? 1 : 0.01));
        levelTo(samples, 16000, *speak.level);
    }
    return 0;
}
