#pragma once
// The pure rules of typing a take into another application's field with two
// kinds of keystroke (delete one character backwards, insert a string): edit
// plans, keystroke chunks and counts, and matching what the field shows
// against what was typed, tolerant of what applications do to typed text and
// never converting more of a huge field than needed.
//
// Characters are extended grapheme clusters (one Delete press each);
// positions and lengths in a field's value are UTF-16 offsets. The rules are
// pure and run on any thread (the live typers' queues, the dictation queue).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "dictation/FieldAccess.h"

class LiveTyper {
public:
    // Written into every synthetic key event the application posts (live
    // typing and the paste keystrokes), so the voice-key listener knows its own.
    static constexpr std::int64_t marker = 0x51524C4E;

    struct Op {
        enum class Kind { deleteBackward, insert };
        Kind kind = Kind::insert;
        int count = 0;  // Delete presses, for a delete
        QString text;   // the text typed, for an insert
        static Op del(int n) { return {Kind::deleteBackward, n, {}}; }
        static Op insert(QString s) { return {Kind::insert, 0, std::move(s)}; }
        bool operator==(const Op&) const = default;
    };

    // Where a take's own text begins in a field.
    struct Anchor {
        int start = 0;       // UTF-16 offset of the take's first character
        QString beforeTail;  // the last 16 characters before `start`
        bool operator==(const Anchor&) const = default;
    };

    // The typer's model of the target field. With `posts` true key events go
    // to the system; with `posts` false the sink itself plays the field.
    class Sink {
    public:
        explicit Sink(bool posts) : posts(posts) {}
        QString text;
        int caret = 0;
        std::optional<QString> fieldSuffix;
        std::optional<int> fieldCaret;
        bool unreadable = false;
        bool checksDelivery = false;
        int dropDeletes = 0;
        bool posts;
    };

    static QString typeable(const QString& text);
    static int commonPrefix(const QString& a, const QString& b);
    static std::vector<Op> plan(const QString& from, const QString& to);
    static QString simulate(const std::vector<Op>& ops, const QString& text);
    static std::vector<std::vector<char16_t>> chunks(const QString& text);
    static int keystrokes(const std::vector<Op>& ops);
    static QString describe(const std::vector<Op>& ops);
    static bool sameText(const QString& text, const QString& tail);
    static bool fieldHoldsTyped(const QString& value, std::optional<int> caret, int selected, const QString& typed);
    static std::optional<int> typedEnd(const QString& value, std::optional<int> caret, int selected,
                                       const QString& typed);
    static std::optional<Anchor> anchor(const std::optional<FieldRead>& read);
    static bool holds(const FieldRead& read, const QString& typed, const std::optional<Anchor>& anchor);
    static std::optional<QString> owned(const FieldRead& read, const Anchor& anchor);

    // UTF-16 units a chunk may hold.
    static constexpr int chunkUnits = 20;
};
