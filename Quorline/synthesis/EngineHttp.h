#pragma once
// Exchanges with the speech engine's loopback HTTP port. The program on the
// port first answers a fresh challenge with the shared secret's proof; only
// then does the request go, with a proof bound to its method, path, body,
// time and a fresh nonce. A reply counts only when it carries the engine's
// proof for that nonce and its body. Any other reply (another program on the
// port, or an engine that does not know the secret) comes back as a
// transport failure that says so, with nothing of its body.
// `perform` and `answers` block and run on background threads (`answers` may
// run on the main thread for its short limit); `send` may be called anywhere
// and calls back on the global queue.
#include <QString>
#include <functional>
#include <optional>

#include "platform/process/Http.h"

namespace EngineHttp {

// The port this user's engine answers on: the one it recorded in
// "tts_server.port" in the support folder (a file of this user that nobody
// else may read), else the variant's usual port.
int port();
// The port in the record, when there is a usable one.
std::optional<int> recordedPort();
// The engine's address with `path` (which starts with "/").
QString url(const QString& path);
Http::Response perform(Http::Request request);
void send(Http::Request request, std::function<void(const Http::Response&)> done);
// One short exchange: true only when the program on the port proves it is
// this user's engine (it is sent no proof of ours).
bool answers(double timeout = 2.0);
bool answersOn(int port, double timeout = 2.0);

}  // namespace EngineHttp
