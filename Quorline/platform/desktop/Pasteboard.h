#pragma once
// The clipboard as the application's components use it: a change count that
// moves with every new content (ours or another application's), the plain
// string, and whole snapshots of every format for putting contents back.
// The general pasteboard is the CLIPBOARD selection through QClipboard; the
// private ones live in memory (the checks use them). Main thread only.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One clipboard item: every format it offered (MIME type and bytes), in the
// order it listed them.
struct PasteboardItem {
    std::vector<std::pair<QString, QByteArray>> formats;
    bool operator==(const PasteboardItem&) const = default;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    static Pasteboard& general();
    static std::unique_ptr<Pasteboard> makePrivate();

    virtual long changeCount() const = 0;
    virtual std::optional<QString> string() const = 0;
    // Each of these moves the change count.
    virtual void clearContents() = 0;
    virtual void setString(const QString& text) = 0;
    virtual void writeItems(const std::vector<PasteboardItem>& items) = 0;
    // A copy of what it holds now; formats whose data comes back empty are
    // left out, and so is an item with no format left.
    virtual std::vector<PasteboardItem> items() const = 0;
    // How many times a reader fetched the contents this process put there
    // (the owner of the X11 selection sees every request; a private one has
    // no other reader and counts each content as fetched). Only ever grows.
    virtual long fetchCount() const = 0;
};
