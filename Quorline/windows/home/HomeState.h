#pragma once
// What the Home card shows, as one value its owner builds: the status, the
// notices, the two action tiles, the recent lists and the update row. The
// owner decides every text; the card only places them.
#include <QString>
#include <optional>
#include <vector>

#include "dictation/HistoryStore.h"

struct HomeState {
    enum class Status { ready, working, attention };

    QString statusTitle = defaultStatusTitle();
    std::optional<QString> statusDetail;
    Status status = Status::ready;
    bool installing = false;
    // None: the standard download sentence.
    std::optional<QString> installDetail;
    bool needsAccessibility = false;
    bool needsMicrophone = false;
    QString dictateHint = defaultDictateHint();
    QString readHint = defaultReadHint();
    // Not drawn; carried for the owner.
    bool dictationEnabled = true;
    // Set: replaces the tile's key cap and dims the tile.
    std::optional<QString> dictateNote;
    std::optional<QString> readNote;
    // Newest first.
    std::vector<HistoryItem> recents;
    std::vector<HistoryItem> dictations;
    std::optional<QString> updateTitle;

    static QString defaultStatusTitle();
    static QString defaultDictateHint();
    static QString defaultReadHint();
    // What is off here while the status asks for attention: the
    // accessibility bus, the microphone, or both.
    static QString attentionDetail(bool busOff, bool noMicrophone);
};
