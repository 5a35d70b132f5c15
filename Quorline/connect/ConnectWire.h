#pragma once
// The byte form of one Connect message: compact JSON, keys sorted at every
// level, one message per line.
#include <QByteArray>
#include <QString>
#include <exception>
#include <vector>

#include "connect/JSONValue.h"

namespace ConnectWire {

// "quorline-connect"; the same as ConnectLimits::protocolName().
const QString& protocolName();
// [1]; the same as ConnectLimits::versions().
const std::vector<int>& protocolVersions();
// The smallest frame limit an endpoint may use.
inline constexpr qint64 minimumMaxFrameBytes = 1048576;

class CodingError : public std::exception {
public:
    enum Kind {
        malformedJSON,  // the bytes are not JSON text (a bare scalar counts as such)
        notAnObject,    // JSON, but its top level is not an object
        unencodable,    // a value cannot be written as JSON (NaN, infinity)
    };
    explicit CodingError(Kind kind) : kind(kind) {}
    const char* what() const noexcept override;
    bool operator==(Kind other) const { return kind == other; }

    Kind kind;
};

// The JSON text of one message, without a newline. Throws unencodable.
QByteArray encode(const ConnectMessage& message);
// encode() plus one LF: the only way a message goes onto a socket.
QByteArray frame(const ConnectMessage& message);
// The message of one frame (one trailing CR is dropped). Throws
// malformedJSON or notAnObject.
ConnectMessage decode(const QByteArray& bytes);

// The "error" message every failure report to a client has: "type", "code",
// "message", "fatal"; "id" (returned unchanged) and "sessionId" when given;
// then the members of `extra`, replacing members of the same name.
ConnectMessage errorMessage(const QString& code, const QString& message, bool fatal,
                            const std::optional<JSONValue>& id = std::nullopt,
                            const std::optional<QString>& sessionId = std::nullopt, const JSONObject& extra = {});
// "Frame exceeds 1048576 bytes."
QString frameTooLargeText(qint64 limit);
// "Malformed JSON (<n> bytes)."
QString malformedJSONText(qint64 frameBytes);

}  // namespace ConnectWire
