#pragma once
// Exchanges with the speech engine's loopback HTTP port. Each request names a
// fresh nonce and carries the shared secret's proof for it; a reply counts
// only when it carries the engine's proof for the same nonce. Any other reply
// (another program on the port, or an engine that does not know the secret)
// comes back as a transport failure that says so, with nothing of its body.
// `perform` and `answers` block and run on background threads (`answers` may
// run on the main thread for its short limit); `send` may be called anywhere
// and calls back on the global queue.
#include <QString>
#include <functional>

#include "platform/Http.h"

namespace EngineHttp {

// The engine's address with `path` (which starts with "/").
QString url(const QString& path);
Http::Response perform(Http::Request request);
void send(Http::Request request, std::function<void(const Http::Response&)> done);
// One short exchange: true only when the program on the port proves it is
// this user's engine.
bool answers(double timeout = 2.0);

}  // namespace EngineHttp
