// Chunk assembly: the held-back last sentence, whole-text offsets, chunks
// without an ender, the final chunk, and the two size counters.
#include "connect-sessions/ChunkAssembler.h"
#include "connect-selfcheck/ConnectTestsBRig.h"
#include "core/Splitter.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsB {

// Two assemblers run full append sequences and a third takes a single chunk. The flag passed to
// append says whether more text will follow, and while it is true the unfinished tail stays inside
// the assembler.
void chunking() {
    ChunkAssembler a;
    const auto r1 = a.append(QStringLiteral("First chunk sentence. Second chunk sta"), true);
    check(QStringLiteral("connect: chunking: trailing partial sentence held back"), r1.size() == 1 && r1[0]->offset == 0,
          [&] {
              QStringList items;
              for (const SentencePtr& s : r1) items << "(" + QString::number(s->offset) + ", " + Describe::quoted(s->text) + ")";
              return Describe::list(items);
          });
    // The first chunk is 38 units long and its second sentence starts at 22. This chunk completes
    // that sentence up to 47, so the next one starts at 48, counted from the start of the whole
    // text and not of the chunk.
    const auto r2 = a.append(QStringLiteral("rts here. Final words."), false);
    std::vector<int> offsetsFound;
    for (const SentencePtr& s : r2) offsetsFound.push_back(s->offset);
    check(QStringLiteral("connect: chunking: the rest arrives with global offsets"),
          offsetsFound == std::vector<int>{22, 48}, [&] {
              QStringList items;
              for (int o : offsetsFound) items << QString::number(o);
              return Describe::list(items);
          });
    // r2[0] is dereferenced below, so an empty result has to skip this part. "starts" begins at
    // 35, three units before the chunk boundary at 38, and must come back as one range of length
    // 6.
    if (!r2.empty()) {
        std::vector<TextRange> words;
        for (const Word& w : Splitter::locate(tokens({"Second", "chunk", "starts", "here"}), *r2[0])) words.push_back(w.range);
        check(QStringLiteral("connect: chunking: the word across the boundary is whole"),
              words.size() == 4 && words[2] == TextRange{35, 6}, [&] { return rangeList(words); });
    }
    check(QStringLiteral("connect: chunking: length and bytes"),
          a.utf16Length() == 60 && a.utf8Bytes() == 60 && !a.moreExpected());

    ChunkAssembler b;
    check(QStringLiteral("connect: chunking: a chunk with no sentence end yields nothing"),
          b.append(QStringLiteral("word word "), true).empty());
    check(QStringLiteral("connect: chunking: nor does the next"), b.append(QStringLiteral("word word"), true).empty());
    const auto last = b.append(QStringLiteral(" end"), false);
    check(QStringLiteral("connect: chunking: the final chunk releases everything"),
          last.size() == 1 && last[0]->offset == 0 && last[0]->text == QLatin1String("word word word word end"));

    // "é" is one UTF-16 unit but two UTF-8 bytes, so this is where the two counters part. The
    // plain ASCII text above gives 60 for both and could not tell them apart.
    ChunkAssembler c;
    c.append(QString::fromUtf8("é"), true);
    check(QStringLiteral("connect: chunking: utf8 bytes counted, not characters"),
          c.utf8Bytes() == 2 && c.utf16Length() == 1);
}

}  // namespace ConnectTestsB
