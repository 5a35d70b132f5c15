#pragma once
// The reading-language table: rows dragged to a new place carry their index
// as text of the type "com.quorline.language-row"; a drop hands that text
// and the row it lands above to `onDrop`. Main thread.
#include <QTableWidget>
#include <functional>

class LanguageTable : public QTableWidget {
    Q_OBJECT
public:
    static const QString& rowType();
    explicit LanguageTable(QWidget* parent = nullptr);

    // The payload and the row the drop lands above (rowCount() for the end);
    // true when the drop was taken.
    std::function<bool(const QString& payload, int row)> onDrop;

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

private:
    int dropRow(const QPoint& pos) const;
};
