// The speech engine's voice helpers: long-lived processes, each with one
// synthesiser library (festival and flite define the same symbols, so they
// never share a program), driven over standard input and output.
//
// Request: one JSON line, {"voice", "text", "stretch", "level"} to speak or
// {"load", "text"} to make a voice ready (speaking the sample text once). Reply: one JSON line, {"ok": true, "rate", "samples",
// "words": [{"token", "text", "s", "e"}]} followed by `samples` 16-bit
// little-endian mono samples when speaking, or {"ok": false, "message"}.
// "level", when given, is the speech RMS the rendering is scaled to.
// Whatever the libraries print goes to standard error, never into replies.
#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <unistd.h>

#include "Level.h"
#include "Speaker.h"

namespace {

int protocolFd = -1;

bool writeAll(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(protocolFd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool replyLine(const nlohmann::json& reply) {
    const std::string line = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return writeAll(line.data(), line.size());
}

bool fail(const std::string& message) { return replyLine({{"ok", false}, {"message", message}}); }

bool serve(Speaker& speaker, const std::string& line) {
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object()) return fail("the request is not a JSON object");
    std::string error;
    if (const auto load = request.find("load"); load != request.end()) {
        if (!load->is_string()) return fail("load must name a voice");
        if (!speaker.load(load->get<std::string>(), error)) return fail(error);
        // A voice's first sentence is slow (caches, the interpreter's first
        // collections): a sample "text" spends it here, not on the reader's.
        if (const auto sample = request.find("text"); sample != request.end() && sample->is_string())
            speaker.speak(load->get<std::string>(), sample->get<std::string>(), 1.0, error);
        return replyLine({{"ok", true}});
    }
    const auto voice = request.find("voice"), text = request.find("text"), stretchValue = request.find("stretch");
    if (voice == request.end() || !voice->is_string() || text == request.end() || !text->is_string())
        return fail("voice and text must be strings");
    const double stretch = stretchValue != request.end() && stretchValue->is_number() ? stretchValue->get<double>() : 1.0;
    if (!(stretch >= 0.2 && stretch <= 5.0)) return fail("stretch must lie between 0.2 and 5");
    auto rendering = speaker.speak(voice->get<std::string>(), text->get<std::string>(), stretch, error);
    if (!rendering) return fail(error);
    if (const auto level = request.find("level"); level != request.end() && level->is_number())
        levelTo(rendering->samples, rendering->rate, level->get<double>());
    nlohmann::json words = nlohmann::json::array();
    for (const SpokenWord& w : rendering->words)
        words.push_back({{"token", w.token}, {"text", w.tokenText}, {"s", w.start}, {"e", w.end}});
    if (!replyLine({{"ok", true}, {"rate", rendering->rate}, {"samples", rendering->samples.size()}, {"words", words}}))
        return false;
    return writeAll(rendering->samples.data(), rendering->samples.size() * sizeof(int16_t));
}

}  // namespace

int main() {
    // Replies get their own descriptor; the libraries' chatter on standard
    // output is sent to standard error.
    protocolFd = ::dup(STDOUT_FILENO);
    if (protocolFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;

    std::unique_ptr<Speaker> speaker = makeSpeaker();
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        if (!serve(*speaker, line)) return 1;
    }
    return 0;
}
