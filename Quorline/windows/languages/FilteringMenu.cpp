#include "windows/languages/FilteringMenu.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QWidgetAction>
#include <algorithm>

#include "core/L10n.h"

namespace {

const char* const kHeading = "heading";

// Lower case, full width and without accents, so "espanol" finds "Español".
// The kana voicing marks stay: ボ and ポ are other sounds than ホ.
QString folded(const QString& text) {
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_KD))
        if (c.category() != QChar::Mark_NonSpacing || c == u'\u3099' || c == u'\u309A') out += c.toCaseFolded();
    // Composed again, so ホ is not found inside ポ.
    return out.normalized(QString::NormalizationForm_C);
}

}  // namespace

QString FilteringMenu::menuTitle(const QString& title) { return QString(title).replace(u'&', QStringLiteral("&&")); }

QString FilteringMenu::shownTitle(const QString& text) {
    return QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

FilteringMenu::FilteringMenu(QWidget* parent) : QMenu(parent) {
    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("menuFilter"));
    line_->setAccessibleName(line_->objectName());
    line_->setContentsMargins(12, 4, 12, 4);
    line_->setEnabled(false);
    auto* widget = new QWidgetAction(this);
    widget->setDefaultWidget(line_);
    widget->setEnabled(false);
    lineAction_ = widget;
    addAction(lineAction_);
    addSeparator();
    noMatch_ = new QAction(L(QStringLiteral("No language matches")), this);
    noMatch_->setEnabled(false);
    noMatch_->setVisible(false);
    addAction(noMatch_);
    refilter();
}

QAction* FilteringMenu::addHeading(const QString& title) {
    QAction* heading = addAction(menuTitle(title));
    heading->setEnabled(false);
    heading->setProperty(kHeading, true);
    return heading;
}

bool FilteringMenu::matches(const QString& title, const QString& text) {
    return text.isEmpty() || folded(title).contains(folded(text.trimmed()));
}

void FilteringMenu::setFilter(const QString& text) {
    filter_ = text;
    refilter();
}

void FilteringMenu::refilter() {
    // Where it opened, before items come and go: hiding one already moves it.
    const QWidget* button = parentWidget();
    if (isVisible() && button && !anchor_) {
        const QRect placed = geometry();
        const bool above = placed.bottom() < button->mapToGlobal(QPoint(0, 0)).y();
        anchor_ = Anchor{placed.x(), above, above ? placed.bottom() : placed.top()};
    }
    line_->setText(filter_.isEmpty() ? L(QStringLiteral("Type to search")) : filter_);
    inkLine();
    const QList<QAction*> all = actions();
    QAction* heading = nullptr;
    bool headingShown = false, anyShown = false;
    QAction* first = nullptr;
    for (QAction* a : all) {
        if (a == lineAction_ || a == noMatch_ || a->isSeparator()) continue;
        if (a->property(kHeading).toBool()) {
            if (heading) heading->setVisible(headingShown);
            heading = a;
            headingShown = false;
            continue;
        }
        const bool shown = matches(shownTitle(a->text()), filter_);
        a->setVisible(shown);
        headingShown = headingShown || shown;
        anyShown = anyShown || shown;
        if (shown && !first && a->isEnabled()) first = a;
    }
    if (heading) heading->setVisible(headingShown);
    noMatch_->setVisible(!anyShown && !filter_.isEmpty());
    // Back at its top, so the typed text shows; then the menu fits what is
    // left, still at its button (it would place itself anew, at the screen's
    // edge). Return takes the first match.
    if (anchor_ && isVisible()) {
        // Placed again (which also scrolls it back to the top), then put back at the button.
        const int height = std::min(sizeHint().height(), maximumHeight());
        popup(QPoint(anchor_->x, anchor_->above ? anchor_->edge - height + 1 : anchor_->edge));
    }
    adjustSize();
    keepAtButton();
    // The menu lays out its items again once the event loop runs.
    QTimer::singleShot(0, this, [this] { keepAtButton(); });
    if (first && !filter_.isEmpty()) setActiveAction(first);
}

void FilteringMenu::inkLine() {
    // The line is a disabled item (never picked); typed text still reads as
    // text, only the prompt is grey.
    QPalette ink = line_->palette();
    const QPalette::ColorGroup group = filter_.isEmpty() ? QPalette::Disabled : QPalette::Active;
    ink.setColor(QPalette::Disabled, QPalette::WindowText, palette().color(group, QPalette::WindowText));
    line_->setPalette(ink);
}

void FilteringMenu::changeEvent(QEvent* event) {
    QMenu::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) inkLine();
}

void FilteringMenu::keepAtButton() {
    if (!anchor_ || !isVisible()) return;
    QRect now(QPoint(anchor_->x, 0), size());
    if (anchor_->above) now.moveBottom(anchor_->edge);
    else now.moveTop(anchor_->edge);
    if (geometry() != now) setGeometry(now);
}

void FilteringMenu::hideEvent(QHideEvent* event) {
    anchor_.reset();
    QMenu::hideEvent(event);
}

void FilteringMenu::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable && !(text == QLatin1String(" ") && filter_.isEmpty())) {
        setFilter(filter_ + text);
        return;
    }
    if (event->key() == Qt::Key_Backspace && !filter_.isEmpty()) {
        setFilter(filter_.left(filter_.size() - 1));
        return;
    }
    if (event->key() == Qt::Key_Escape && !filter_.isEmpty()) {
        setFilter(QString());
        return;
    }
    QMenu::keyPressEvent(event);
}
