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
//
// A LiveTyper object types one take: it keeps its own record of what it
// typed, reads the field back after each edit, repairs lost keys, rewrites
// the take into the final text, and freezes for good when the field is no
// longer its own. Its work runs on its serial queue
// "com.quorline.dictation.live"; submit, freeze and stopForTest return at
// once from any thread, the waiting calls (hold, gate, flush, reconcile,
// erase, eraseAll and the property reads) block until the queue ran them and
// must never be called from that queue.
//
// Written in LiveTyperEdits.cpp (the pure rules), LiveTyperTyping.cpp (the
// typing and its queue) and LiveTyperCorrection.cpp (the take-level work).
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "dictation/FieldAccess.h"
#include "dictation/InsertionMemory.h"

class SerialQueue;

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
        // Reads after each edit that still show the field without it: a
        // field whose keys land late, or whose read-back lags them.
        int lateReads = 0;
        std::deque<std::pair<int, Op>> late;  // edits not landed, with the reads left before they do
        bool posts;
        // The window that has the focus, asked before each delete run and
        // each insert chunk and compared with the one that had it when the
        // typer began (none matches nothing); by default the X focus for a
        // posting sink and always the target for a model one.
        std::function<std::optional<unsigned long>()> focusedWindow;
    };

    enum class Correction { done, skipped, interrupted };
    static QString rawValue(Correction correction);

    // Every live plan is logged, with its text (the developer command line
    // sets it; a release build never logs the text).
    static inline std::atomic<bool> verbose{false};

    // `sink` is the field model (none: real keys through a sink of the
    // typer's own); it and `memory` outlive the typer.
    explicit LiveTyper(std::int32_t pid, Sink* sink = nullptr, InsertionMemory* memory = nullptr);
    ~LiveTyper();
    LiveTyper(const LiveTyper&) = delete;
    LiveTyper& operator=(const LiveTyper&) = delete;

    void submit(const QString& text);
    void hold();
    void unhold(bool keep);
    void gate();
    void ungate();
    void markReleased();
    void captureFocus();
    void freeze(const QString& reason);
    void flush();
    Correction reconcile(const QString& final);
    void erase(int count);
    void eraseAll();
    void stopForTest();

    int spacingReads();
    int correctionKeystrokes();
    bool hasTyped();
    bool isFrozen();
    QString modelText();
    QString fieldText();
    InsertionMemory::Spot fieldSpot();
    bool isHolding();
    bool frozeAfterTheTake();
    std::optional<QString> frozenBecause();
    std::int32_t pid() const { return pid_; }
    std::optional<unsigned long> window() const { return window_; }

    static QString typeable(const QString& text);
    static int commonPrefix(const QString& a, const QString& b);
    static std::vector<Op> plan(const QString& from, const QString& to);
    static QString simulate(const std::vector<Op>& ops, const QString& text);
    static std::vector<std::vector<char16_t>> chunks(const QString& text);
    static int keystrokes(const std::vector<Op>& ops);
    // The plan as the log shows it; the typed text only with `withText`.
    static QString describe(const std::vector<Op>& ops, bool withText = true);
    // Whether the log may hold the typed text: only in a development build
    // with the developer's switch (`verbose`) on.
    static bool loggedText();
    static bool sameText(const QString& text, const QString& tail);
    static bool fieldHoldsTyped(const QString& value, std::optional<int> caret, int selected, const QString& typed);
    static std::optional<int> typedEnd(const QString& value, std::optional<int> caret, int selected,
                                       const QString& typed);
    static std::optional<Anchor> anchor(const std::optional<FieldRead>& read);
    static bool holds(const FieldRead& read, const QString& typed, const std::optional<Anchor>& anchor);
    static std::optional<QString> owned(const FieldRead& read, const Anchor& anchor);

    // UTF-16 units a chunk may hold.
    static constexpr int chunkUnits = 20;

private:
    struct Spacing {
        std::optional<QString> before;
        int source = 0;  // TakeSpacing::Source
        InsertionMemory::Spot spot;
        std::optional<double> readTime;
        bool atPress = false;
    };
    struct BeginRead {
        InsertionMemory::Spot spot;
        std::optional<QString> before;
        int generation = 0;
        double time = 0;
    };

    template <typename T>
    T onQueue(const std::function<T()>& fn);
    void applyLive(const QString& text);
    std::pair<bool, int> perform(const std::vector<Op>& ops);
    std::optional<int> post(const Op& op);
    bool repair(const QString& expected, int& posted);
    bool waitForField(const std::function<bool(const FieldRead&)>& shows);
    QString lead(const QString& text);
    bool focusOurs();
    bool checkFocus();
    bool checkField();
    std::optional<FieldRead> fieldRead();
    std::optional<FieldRead> readBack(bool& dropped);
    void freezeHere(const QString& reason);
    bool stopRequested();
    int attempts() const;
    int lateAttempts() const;
    bool onTheWay(const FieldRead& read, const QString& before, const QString& after) const;
    void landLate();
    void playEdit(const Op& op);

    std::mutex lock_;
    std::optional<QString> pending_;
    bool scheduled_ = false;
    QString typed_;
    std::optional<QString> frozenReason_;
    bool sealed_ = false, held_ = false, gated_ = false, released_ = false, frozeAfterRelease_ = false;
    std::optional<QString> heldText_;
    std::optional<FieldElement> focusedAtStart_;
    std::mutex stopLock_;
    bool stopNow_ = false;
    std::int32_t pid_;
    std::optional<unsigned long> window_;  // the focused window when the typer began
    std::unique_ptr<Sink> ownSink_;
    Sink* sink_;
    InsertionMemory* memory_;
    std::optional<Spacing> spacing_;
    std::optional<BeginRead> readAtBegin_;
    int fieldReads_ = 0, correctionKeys_ = 0, repairs_ = 0;
    std::optional<bool> showsKeys_;
    std::optional<Anchor> anchor_;
    // Declared last: destroyed first, finishing queued work with the rest alive.
    std::unique_ptr<SerialQueue> queue_;
};
