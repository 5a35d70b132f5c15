#pragma once
// Reading JSON that a file held: depth-limited, and an object read member by
// member so that damage costs only the members it touches. Any thread.
#include <QByteArray>
#include <nlohmann/json.hpp>

namespace StoredJson {

// Arrays and objects nested deeper than this are refused: copying or
// writing such a value recurses once per level and would exhaust the stack.
inline constexpr int maxDepth = 512;

// The text as JSON; a discarded value when it is not JSON or nests deeper
// than maxDepth.
nlohmann::json parse(const char* begin, const char* end);
inline nlohmann::json parse(const QByteArray& bytes) { return parse(bytes.constData(), bytes.constData() + bytes.size()); }

// The members of a JSON object that can be read from `text`. A member nested
// deeper than maxDepth is left out and reading goes on after it; where the
// text is cut short or damaged, the members complete before that point are
// kept. `whole` is true only for one undamaged object with every member.
struct Members {
    nlohmann::json object = nlohmann::json::object();
    bool whole = false;
};
Members objectMembers(const QByteArray& text);

}  // namespace StoredJson
