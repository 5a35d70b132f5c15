#pragma once
// Display text laid into a Qt text document as it is meant to look: fonts,
// colours, paragraph spacing and indents, the shaded box of a code block, the
// bar of a quote and the cells of a table. Boxes, bars and tables are Qt text
// frames, which take document positions of their own, so filling hands back
// where every display offset landed. Main thread.
#include <optional>
#include <vector>

#include "core/AttributedText.h"
#include "core/TextRange.h"

class QFont;
class QTextDocument;

// Display offsets against document positions: stretches of equal length,
// in increasing order on both sides.
class DisplayPositions {
public:
    struct Piece {
        int display = 0, document = 0, length = 0;
    };
    // Display and document positions the same (a plain text).
    static DisplayPositions identity(int length);
    void add(int display, int document, int length);

    // The document position of a display offset; none when it was not placed.
    std::optional<int> document(int display) const;
    // A display range in document positions: its first and last character
    // placed; none when either is not.
    std::optional<TextRange> document(const TextRange& display) const;
    // The display offset at a document position, or that of the next placed
    // character; none past the last.
    std::optional<int> display(int document) const;

private:
    std::vector<Piece> pieces_;
};

namespace AttributedDocument {
// The font a display font stands for.
QFont font(const TextFont& font);
// Replaces the document's content with the text, colours resolved for the
// appearance (dark or light).
DisplayPositions fill(QTextDocument* document, const AttributedText& text, bool dark);
}  // namespace AttributedDocument
