// The speech engine's voice helpers: long-lived processes, each with one
// synthesiser library (festival and flite define the same symbols, so they
// never share a program), driven over standard input and output.
//
// Request: one JSON line, {"voice", "text", "stretch", "level"} to speak or
// {"load", "text"} to make a voice ready (speaking the sample text once). Reply: one JSON line, {"ok": true, "rate",
// "samples", "words": [{"token", "text", "s", "e"}]} followed by `samples` 16-bit little-endian mono samples when
// speaking, or {"ok": false, "message"}. "level", when given, is the speech RMS the rendering is scaled to. Whatever
// the libraries print goes to standard error, never into replies.
#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <unistd.h>

#include "Level.h"
#include "Request.h"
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
    const Request request = parseRequest(line);
    if (const auto* refused = std::get_if<RefusedRequest>(&request)) return fail(refused->message);
    std::string error;
    if (const auto* load = std::get_if<LoadRequest>(&request)) {
        if (!speaker.load(load->voice, error)) return fail(error);
        // A voice's first sentence is slow (caches, the interpreter's first
        // collections): a sample "text" spends it here, not on the reader's.
        if (load->sample) speaker.speak(load->voice, *load->sample, 1.0, error);
        return replyLine({{"ok", true}});
    }
    const auto& speak = std::get<SpeakRequest>(request);
    auto rendering = speaker.speak(speak.voice, speak.text, speak.stretch, error);
    if (!rendering) return fail(error);
    if (speak.level) levelTo(rendering->samples, rendering->rate, *speak.level);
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
