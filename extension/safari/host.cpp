// quorline-safari-host: the Safari handler's requests as JSON lines. Each
// line of standard input is {"seq": any, "message": request}; each answer is
// one line {"seq": the same, "reply": reply} on standard output, in the
// order the answers come (a parked poll answers later). This platform has no
// app groups: the handler's Connect folder is the application's group
// listener folder, which development builds name with
// QUORLINE_CONNECT_GROUP_DIR.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <string>
#include <unistd.h>

#include "AppLaunch.h"
#include "BuildVariant.h"
#include "HostLines.h"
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
    // Requests not yet answered: the answers are written before the program
    // ends, however its input ends.
    static std::mutex pendingLock;
    static std::condition_variable allAnswered;
    static int pending = 0;

    auto writeLine = [](const Safari::Handler::Json& answer) {
        const std::string text = ConnectClient::serialise(answer) + "\n";
        const std::lock_guard<std::mutex> hold(out);
        (void)!::write(STDOUT_FILENO, text.data(), text.size());
    };

    Safari::LineReader reader(STDIN_FILENO);
    for (;;) {
        const Safari::LineReader::Line line = reader.next();
        if (line.kind == Safari::LineReader::Line::Kind::end) break;
        if (line.kind == Safari::LineReader::Line::Kind::tooLong) {
            writeLine({{"seq", nullptr},
                       {"reply", ConnectClient::bridgeError("frameTooLarge", "A request over 4 MiB cannot be read.", false)}});
            continue;
        }
        const auto envelope = ConnectClient::parseJson(line.text);
        Safari::Handler::Json seq = nullptr;
        Safari::Handler::Json message = Safari::Handler::Json::object();
        if (envelope.is_object()) {
            if (const auto it = envelope.find("seq"); it != envelope.end()) seq = *it;
            if (const auto it = envelope.find("message"); it != envelope.end() && it->is_object()) message = *it;
        }
        {
            const std::lock_guard<std::mutex> hold(pendingLock);
            ++pending;
        }
        handler.beginRequest(message, [seq, writeLine](Safari::Handler::Json reply) {
            writeLine({{"seq", seq}, {"reply", std::move(reply)}});
            const std::lock_guard<std::mutex> hold(pendingLock);
            --pending;
            allAnswered.notify_all();
        });
    }
    // A parked poll answers within its wait, an open within the launch time.
    const auto longest = std::chrono::milliseconds(Safari::Limits::maxPollMs) +
                         std::chrono::seconds(static_cast<int>(Safari::Limits::launchSeconds) + 1);
    {
        std::unique_lock<std::mutex> hold(pendingLock);
        allAnswered.wait_for(hold, longest, [] { return pending == 0; });
    }
    ::_exit(0);
}
