// quorline-safari-host: the Safari handler's requests as JSON lines. Each
// line of standard input is {"seq": any, "message": request}; each answer is
// one line {"seq": the same, "reply": reply} on standard output, in the
// order the answers come (a parked poll answers later). This platform has no
// app groups: the handler's Connect folder is the application's group
// listener folder, which development builds name with
// QUORLINE_CONNECT_GROUP_DIR.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string_view>
#include <string>
#include <unistd.h>

#include "AppLaunch.h"
#include "SafariHandler.h"

namespace {

constexpr bool isRelease = std::string_view(QUORLINE_BUNDLE_ID) == "com.quorline.app";

std::optional<std::string> devSetting(const char* name) {
    if (isRelease) return std::nullopt;
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    Safari::Config config;
    config.connectDir = devSetting("QUORLINE_CONNECT_GROUP_DIR");
    if (config.connectDir) config.connectDir = ConnectClient::expandTilde(*config.connectDir);
    config.application = ConnectClient::containingApplication(argc > 0 ? argv[0] : nullptr);
    if (const auto idle = devSetting("QUORLINE_SAFARI_IDLE_SECONDS")) {
        char* end = nullptr;
        const double seconds = std::strtod(idle->c_str(), &end);
        if (end && *end == '\0' && seconds >= 0 && seconds <= Safari::Limits::idleSeconds) config.idleSeconds = seconds;
    }
    static Safari::Handler handler(config);
    static std::mutex out;

    std::string line;
    while (std::getline(std::cin, line)) {
        const auto envelope = Safari::Handler::Json::parse(line, nullptr, false);
        Safari::Handler::Json seq = nullptr;
        Safari::Handler::Json message = Safari::Handler::Json::object();
        if (envelope.is_object()) {
            if (const auto it = envelope.find("seq"); it != envelope.end()) seq = *it;
            if (const auto it = envelope.find("message"); it != envelope.end() && it->is_object()) message = *it;
        }
        handler.beginRequest(message, [seq](Safari::Handler::Json reply) {
            Safari::Handler::Json answer = Safari::Handler::Json::object();
            answer["seq"] = seq;
            answer["reply"] = std::move(reply);
            const std::string text = ConnectClient::serialise(answer) + "\n";
            const std::lock_guard<std::mutex> hold(out);
            (void)!::write(STDOUT_FILENO, text.data(), text.size());
        });
    }
    ::_exit(0);
}
