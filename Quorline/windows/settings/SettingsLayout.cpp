// The pieces every pane is assembled from, so all panes share one rhythm of
// margins, spacing and label styles.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/DarkControls.h"
#include "widgets/Paper.h"
#include "widgets/UiFonts.h"
#include "windows/settings/SettingsPalette.h"
#include "windows/settings/SettingsWindow.h"

namespace {

// The rounded box behind a group of rows.
class GroupBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const bool dark = Appearance::isDark(this);
        QPainterPath path;
        // The inset is half the pen's width of 0.5, which keeps the whole outline inside the
        // widget. In a box 100 wide the path runs from 0.25 to 99.75 and the stroke covers 0 to
        // 100.
        path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
        p.fillPath(path, SettingsPalette::controlBackground(dark));
        // A factor of 100 leaves the colour unchanged in the dark appearance; 130 makes the line
        // somewhat darker in the light one.
        p.setPen(QPen(Paper::resolve(SystemColors::separator(), dark).darker(dark ? 100 : 130), 0.5));
        p.drawPath(path);
    }
};

// A hairline between two rows of a group.
class Separator : public QWidget {
public:
    explicit Separator(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The 14 at each end matches the side margins in row(), so the line starts under the row's
        // label. In a group 528 wide it is 500 long.
        p.fillRect(QRect(14, 0, width() - 28, 1), Paper::resolve(SystemColors::separator(), this));
    }
};

// Lets callers pass titles with a colon, such as "Speed:", which becomes "Speed". Repeated colons
// at either end go too, while one inside the text stays.
QString withoutColons(QString text) {
    while (text.startsWith(QLatin1Char(':'))) text.remove(0, 1);
    while (text.endsWith(QLatin1Char(':'))) text.chop(1);
    return text;
}

}  // namespace

// Wraps a pane's views in a scroll area, top to bottom: navigation if given, the title with its
// optional accessory at the right, then the views in order. The layout makes each view a child of
// the page, so callers need not delete them.
QScrollArea* SettingsWindow::page(const QString& title, const std::vector<QWidget*>& views, QWidget* accessory,
                                  QWidget* navigation) {
    auto* area = new QScrollArea;
    DarkControls::applyToScrollBars(area);
    area->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so long text wraps to fit; with the horizontal bar
    // off there would be no way to scroll sideways.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(38, 16, 38, 24);
    stack->setSpacing(20);
    if (navigation) stack->addWidget(navigation);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("settings-page-title"));
    titleLabel->setFont(UiFonts::system(22, QFont::DemiBold));
    header->addWidget(titleLabel);
    header->addStretch(1);
    if (accessory) header->addWidget(accessory, 0, Qt::AlignVCenter);
    stack->addLayout(header);
    for (QWidget* v : views) stack->addWidget(v);
    // Short pages stay at the top.
    stack->addStretch(1);
    area->setWidget(body);
    return area;
}

QLabel* SettingsWindow::note(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(UiFonts::system(11));
    // Vertically the size hint is the least the label accepts, so wrapped lines are not squeezed
    // away when space is short.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    SettingsPalette::setRole(label, SettingsPalette::TextRole::secondary);
    return label;
}

// Puts the title, with an optional detail note under it, at the left and the control at the right.
// control may be null, which gives a row of text only.
QWidget* SettingsWindow::row(const QString& title, QWidget* control, const std::optional<QString>& detail) {
    auto* rowView = new QWidget;
    auto* layout = new QHBoxLayout(rowView);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(16);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(3);
    auto* label = new QLabel(withoutColons(title));
    label->setObjectName(QStringLiteral("settings-row-label"));
    label->setWordWrap(true);
    label->setFont(UiFonts::system(13));
    labels->addWidget(label);
    if (detail) labels->addWidget(note(*detail));
    layout->addLayout(labels, 1);
    if (control) {
        // Fixes the control at its preferred width and keeps its vertical policy, so the label
        // column takes all the remaining width.
        control->setSizePolicy(QSizePolicy::Fixed, control->sizePolicy().verticalPolicy());
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    // The 20 is the top and bottom margin of 10 each. A label 16 high beside a control 24 high
    // gives a minimum of 44.
    rowView->setMinimumHeight(std::max(label->sizeHint().height(), control ? control->sizeHint().height() : 0) + 20);
    return rowView;
}

QWidget* SettingsWindow::column(const std::vector<QWidget*>& views, int spacing) {
    auto* col = new QWidget;
    auto* layout = new QVBoxLayout(col);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* v : views) layout->addWidget(v);
    return col;
}

// Stacks the rows in one box with a line between neighbours; heading and footer sit outside the
// box. To let a caller hide a row later, the line directly above dividerBefore is handed back
// through divider. It is written only if that row is found and is not the first, since the first
// row has no line above it; otherwise the caller's pointer keeps its value.
QWidget* SettingsWindow::group(const std::optional<QString>& title, const std::vector<QWidget*>& rows, QWidget* footer,
                               QWidget* dividerBefore, QWidget** divider) {
    auto* box = new GroupBox;
    box->setObjectName(QStringLiteral("settings-group"));
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(0);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto* line = new Separator;
            if (rows[i] == dividerBefore && divider) *divider = line;
            inside->addWidget(line);
        }
        inside->addWidget(rows[i]);
    }
    // Only the parts that were given are collected, so a missing heading or footer leaves no empty
    // gap in the column.
    std::vector<QWidget*> parts;
    if (title) {
        auto* heading = new QLabel(*title);
        heading->setFont(UiFonts::system(12, QFont::DemiBold));
        SettingsPalette::setRole(heading, SettingsPalette::TextRole::secondary);
        parts.push_back(heading);
    }
    parts.push_back(box);
    if (footer) parts.push_back(footer);
    return column(parts, 8);
}

QWidget* SettingsWindow::permissionRow(const QString& title, QLabel* status, QPushButton* button) {
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status->setWordWrap(true);
    // setStatus() reads this maximum back to cap the label's minimum width, so a longer status
    // wraps instead of pushing the button aside.
    status->setMaximumWidth(180);
    auto* pair = new QWidget;
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(status);
    layout->addWidget(button);  // a hidden button takes no room in a Qt layout
    return row(title, pair);
}
