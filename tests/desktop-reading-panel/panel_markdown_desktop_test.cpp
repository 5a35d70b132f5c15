// Styled Markdown in the reading panel on a real desktop, as the X server
// shows it: a heading set taller than body text, inline code and a code
// block in a monospaced face, a bulleted list and a table; the word
// highlight lands on the shown word in each of them; A+ makes the text
// larger and keeps the highlighted word.
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/MDStyle.h"
#include "core/Markdown.h"
#include "desktop/Desktop.h"
#include "platform/queues/RunLoop.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/ReadingTextView.h"
#include "widgets/Paper.h"

namespace {

const QString kMarkdown = QStringLiteral(
    "# Heading words\n"
    "\n"
    "Body text with **bold** and `inline` code.\n"
    "\n"
    "```cpp\n"
    "int main() { return 0; }\n"
    "```\n"
    "\n"
    "- first item\n"
    "- second entry\n"
    "\n"
    "| Name | Size |\n"
    "| --- | --- |\n"
    "| apple | 3 |\n"
    "\n"
    "Closing sentence here.\n");

QString shotPath(const QString& name) { return QDir::tempPath() + "/ql-panel-md-" + name + ".png"; }

// Rows of the picture that hold dark ink (text) inside a box.
int inkRows(const QImage& image, const QRect& box) {
    int rows = 0;
    for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y) {
        bool ink = false;
        for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()) && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 110;
        rows += ink;
    }
    return rows;
}

class PanelMarkdown : public ::testing::Test {
protected:
    void SetUp() override {
        MDStyle::scale = 1.0;
        cleaned_ = Markdown::parse(kMarkdown, true);
        panel_ = std::make_unique<OverlayPanel>();
        panel_->setAppearance("light");
        panel_->setContent(cleaned_.display);
        panel_->setFrame({60, 60, 760, 560});
        panel_->showOnActiveSpace(false, false);
        ASSERT_TRUE(desktop::waitForWindow("Reading", 10));
        ASSERT_TRUE(desktop::waitUntil([&] { return panel_->isVisible(); }, 5));
        RunLoop::spin(0.3);
    }
    void TearDown() override { MDStyle::scale = 1.0; }

    // The spoken range of a word, mapped to the display as the application maps it.
    TextRange displayOf(const QString& word) const {
        const int at = int(cleaned_.spoken.indexOf(word));
        EXPECT_GE(at, 0) << word.toStdString();
        const auto shown = cleaned_.displayRange({at, int(word.size())});
        EXPECT_TRUE(shown.has_value()) << word.toStdString();
        return shown.value_or(TextRange{0, 0});
    }
    // Where a display range is drawn, in the coordinates of a screenshot of the panel's window.
    QRect drawnRect(const TextRange& range) const {
        const auto doc = panel_->documentRange(range);
        if (!doc) return {};
        ReadingTextView* view = panel_->textView();
        QTextCursor c(view->document());
        c.setPosition(doc->location);
        const QRect first = view->cursorRect(c);
        c.setPosition(doc->location + doc->length);
        const QRect last = view->cursorRect(c);
        const QPoint origin = view->viewport()->mapTo(panel_.get(), QPoint(0, 0));
        return QRect(first.topLeft(), QPoint(last.left(), first.bottom())).translated(origin);
    }
    QImage shot(const QString& name) {
        RunLoop::spin(0.2);
        const auto window = desktop::waitForWindow("Reading", 5);
        QImage image = desktop::screenshot(window);
        image.save(shotPath(name));
        return image;
    }
    // The highlight's box in a screenshot, with the word highlighted.
    QRect highlightBox(const QString& word, const QString& name) {
        panel_->highlight(displayOf(word));
        const QImage image = shot(name);
        QRect box;
        desktop::countColour(image, Paper::qcolor(kHighlightBG()), &box);
        return box;
    }

    CleanedText cleaned_;
    std::unique_ptr<OverlayPanel> panel_;
};

}  // namespace

TEST_F(PanelMarkdown, ShowsStyledMarkdown) {
    const QImage image = shot("styled");
    // A heading line is taller than a line of body text: its letters have more rows of ink.
    const QRect heading = drawnRect(displayOf("Heading"));
    const QRect body = drawnRect(displayOf("Body"));
    ASSERT_FALSE(heading.isEmpty());
    ASSERT_FALSE(body.isEmpty());
    const int headingInk = inkRows(image, heading), bodyInk = inkRows(image, body);
    EXPECT_GT(headingInk, bodyInk + 2) << "heading " << headingInk << " rows of ink, body " << bodyInk;
    EXPECT_GT(heading.height(), body.height());

    // Inline code and the code block are set in a monospaced face, body text is not.
    QTextDocument* doc = panel_->textView()->document();
    const auto fontAt = [&](int display) {
        QTextCursor c(doc);
        c.setPosition(panel_->documentRange({display, 1}).value_or(TextRange{0, 0}).location + 1);
        return QFontInfo(c.charFormat().font());
    };
    EXPECT_TRUE(fontAt(displayOf("inline").location).fixedPitch());
    EXPECT_FALSE(fontAt(displayOf("Body").location).fixedPitch());
    const int codeAt = int(cleaned_.display.string().indexOf("int main"));
    ASSERT_GE(codeAt, 0);
    EXPECT_TRUE(fontAt(codeAt).fixedPitch());
    // The code block's box is tinted: its pixels differ from the panel's ground beside it.
    QTextCursor codeCursor(doc);
    codeCursor.setPosition(panel_->documentRange({codeAt, 1}).value_or(TextRange{0, 0}).location);
    const QPoint origin = panel_->textView()->viewport()->mapTo(panel_.get(), QPoint(0, 0));
    const QRect codeLine = panel_->textView()->cursorRect(codeCursor).translated(origin);
    const QColor inBox = image.pixelColor(codeLine.left() - 4, codeLine.center().y());
    const QColor ground = image.pixelColor(origin.x() + 2, codeLine.center().y());
    EXPECT_NE(inBox.rgb(), ground.rgb()) << "no box around the code block";

    // The list shows a bullet, not the dash of the Markdown, and the table its cells.
    EXPECT_TRUE(cleaned_.display.string().contains(QStringLiteral("\u2022\tfirst item")));
    EXPECT_FALSE(panel_->textView()->toPlainText().contains(QStringLiteral("- first")));
    EXPECT_FALSE(panel_->textView()->toPlainText().contains(QStringLiteral("|")));
}

TEST_F(PanelMarkdown, HighlightLandsOnTheShownWordInEveryStyle) {
    for (const QString& word : {QStringLiteral("Heading"), QStringLiteral("bold"), QStringLiteral("inline"),
                                QStringLiteral("second"), QStringLiteral("Closing")}) {
        const QRect expected = drawnRect(displayOf(word));
        const QRect painted = highlightBox(word, "highlight-" + word);
        ASSERT_FALSE(painted.isEmpty()) << word.toStdString() << ": no highlight painted";
        // The painted box covers the word and not much more (a word's box, not a line's).
        EXPECT_TRUE(painted.adjusted(-3, -3, 3, 3).contains(expected.adjusted(2, 2, -2, -2)))
            << word.toStdString() << " painted at " << painted.x() << "," << painted.y() << " " << painted.width()
            << "x" << painted.height() << ", drawn at " << expected.x() << "," << expected.y() << " "
            << expected.width() << "x" << expected.height();
        EXPECT_LT(painted.width(), expected.width() + 12) << word.toStdString();
    }
}

TEST_F(PanelMarkdown, LargerTextKeepsTheHighlightedWord) {
    panel_->highlight(displayOf("Closing"));
    const QRect before = drawnRect(displayOf("Body"));
    const int bodyInkBefore = inkRows(shot("size-before"), before);
    panel_->onTextSize = [this](double step) {
        MDStyle::scale += step;
        cleaned_ = Markdown::parse(kMarkdown, true);
        panel_->restyleContent(cleaned_.display);
    };
    // The A+ button of the bar, clicked where the X server shows it.
    QWidget* bigger = nullptr;
    for (auto* w : panel_->findChildren<QWidget*>())
        if (w->objectName() == QLatin1String("largerText")) bigger = w;
    ASSERT_NE(bigger, nullptr);
    desktop::clickOn(bigger);
    ASSERT_TRUE(desktop::waitUntil([&] { return MDStyle::scale > 1.05; }, 5)) << "A+ did not reach the panel's owner";
    desktop::clickOn(bigger);
    ASSERT_TRUE(desktop::waitUntil([&] { return MDStyle::scale > 1.15; }, 5));
    const QImage after = shot("size-after");
    const QRect bodyAfter = drawnRect(displayOf("Body"));
    EXPECT_GT(bodyAfter.height(), before.height());
    EXPECT_GT(inkRows(after, bodyAfter), bodyInkBefore);
    ASSERT_TRUE(panel_->highlighted().has_value());
    EXPECT_EQ(*panel_->highlighted(), displayOf("Closing"));
    QRect box;
    desktop::countColour(after, Paper::qcolor(kHighlightBG()), &box);
    const QRect word = drawnRect(displayOf("Closing"));
    EXPECT_TRUE(box.adjusted(-3, -3, 3, 3).contains(word.adjusted(2, 2, -2, -2)))
        << "the highlight left its word after A+";
}
