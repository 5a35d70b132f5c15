#include "platform/desktop/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

namespace {

// Our contents on the clipboard: Qt asks them for their data each time
// another client requests the selection, which is how a paste's target is
// seen fetching it.
struct Fetches {
    long count = 0;
    bool ownRead = false;  // this process reading its own contents
};

class CountedMimeData final : public QMimeData {
public:
    explicit CountedMimeData(std::shared_ptr<Fetches> fetches) : fetches_(std::move(fetches)) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (!fetches_->ownRead) ++fetches_->count;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<Fetches> fetches_;
};

// Marks the reads of this process for the scope.
struct OwnRead {
    Fetches& f;
    explicit OwnRead(Fetches& f) : f(f) { f.ownRead = true; }
    ~OwnRead() { f.ownRead = false; }
};

// What the clipboard holds as our items (a clipboard has one item).
std::unique_ptr<QMimeData> mimeDataOf(const std::vector<PasteboardItem>& items, const std::shared_ptr<Fetches>& fetches) {
    auto data = std::make_unique<CountedMimeData>(fetches);
    for (const auto& item : items)
        for (const auto& [format, bytes] : item.formats) data->setData(format, bytes);
    return data;
}

class ClipboardPasteboard final : public Pasteboard {
public:
    ClipboardPasteboard() {
        QObject::connect(clipboard(), &QClipboard::changed, &context_, [this](QClipboard::Mode mode) {
            // Our own writes are counted where they are made.
            if (mode != QClipboard::Clipboard || writing_) return;
            if (clipboard()->ownsClipboard() && clipboard()->mimeData() == lastSet_) return;
            ++count_;
        });
    }

    long changeCount() const override { return count_; }

    std::optional<QString> string() const override {
        OwnRead own(*fetches_);
        const QMimeData* data = clipboard()->mimeData(QClipboard::Clipboard);
        if (!data || !data->hasText()) return std::nullopt;
        return data->text();
    }

    void clearContents() override { write(std::make_unique<CountedMimeData>(fetches_)); }

    void setString(const QString& text) override {
        auto data = std::make_unique<CountedMimeData>(fetches_);
        data->setText(text);
        write(std::move(data));
    }

    void writeItems(const std::vector<PasteboardItem>& items) override { write(mimeDataOf(items, fetches_)); }

    long fetchCount() const override { return fetches_->count; }

    std::vector<PasteboardItem> items() const override {
        OwnRead own(*fetches_);
        const QMimeData* data = clipboard()->mimeData(QClipboard::Clipboard);
        if (!data) return {};
        PasteboardItem item;
        for (const QString& format : data->formats()) {
            // The selection protocol's own targets (TARGETS, TIMESTAMP,
            // MULTIPLE) are no contents.
            if (!format.contains(QLatin1Char('/'))) continue;
            const QByteArray bytes = data->data(format);
            if (!bytes.isEmpty()) item.formats.emplace_back(format, bytes);
        }
        if (item.formats.empty()) return {};
        return {item};
    }

private:
    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }

    void write(std::unique_ptr<QMimeData> data) {
        writing_ = true;
        lastSet_ = data.get();
        clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
        writing_ = false;
        ++count_;
    }

    QObject context_;
    long count_ = 0;
    std::shared_ptr<Fetches> fetches_ = std::make_shared<Fetches>();
    bool writing_ = false;
    const QMimeData* lastSet_ = nullptr;
};

class MemoryPasteboard final : public Pasteboard {
public:
    long changeCount() const override { return count_; }
    std::optional<QString> string() const override {
        for (const auto& item : items_)
            for (const auto& [format, bytes] : item.formats)
                if (format == QLatin1String("text/plain")) return QString::fromUtf8(bytes);
        return std::nullopt;
    }
    void clearContents() override {
        items_.clear();
        ++count_;
    }
    void setString(const QString& text) override {
        items_ = {PasteboardItem{{{QStringLiteral("text/plain"), text.toUtf8()}}}};
        ++count_;
    }
    void writeItems(const std::vector<PasteboardItem>& items) override {
        items_ = items;
        ++count_;
    }
    std::vector<PasteboardItem> items() const override { return items_; }
    // Nothing outside the process reads a private pasteboard: what is on it
    // counts as fetched at once.
    long fetchCount() const override { return count_; }

private:
    long count_ = 0;
    std::vector<PasteboardItem> items_;
};

}  // namespace

Pasteboard& Pasteboard::general() {
    static auto* board = new ClipboardPasteboard();
    return *board;
}

std::unique_ptr<Pasteboard> Pasteboard::makePrivate() { return std::make_unique<MemoryPasteboard>(); }
