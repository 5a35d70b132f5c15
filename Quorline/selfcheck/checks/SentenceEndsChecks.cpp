/*
 * Feeds short Japanese, Chinese, Hindi and English texts to `Splitter::sentences` and compares the
 * pieces with what a reader would call sentences. The cases that need exact borders compare the
 * text of the pieces, spaces included, while the others only count them. Each check also passes a
 * lambda that prints the pieces it got.
 */
#include "core/Splitter.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace {

// Copies the text out of each sentence in order, so that a whole result can be compared with a
// list in one step. The pointers are followed unchecked and must not be null.
QStringList texts(const std::vector<SentencePtr>& sentences) {
    QStringList out;
    for (const auto& s : sentences) out << s->text;
    return out;
}

QStringList split(const QString& text) { return texts(Splitter::sentences(text)); }

}  // namespace

QL_CHECK_GROUP(sentenceEnds) {
    using UnitTests::check;
    // Kept apart so that it can be compared with the last piece below. The literal that follows
    // holds nine sentences, and this one makes ten. Its 、 must not split it.
    const QString lastJapanese = QString::fromUtf8("祝日は休館となりますので、ご注意ください。");
    const QString japanese = QString::fromUtf8(
                                 "図書館は午前九時に開館します。閉館は午後八時です。本の貸し出しは一人十冊までです。"
                                 "貸し出し期間は二週間で、延長もできます。館内では静かにお過ごしください。"
                                 "飲食は休憩室でお願いします。携帯電話は、マナーモードに設定してください。"
                                 "予約した本は、カウンターで受け取れます。返却期限を過ぎた場合は、次の貸し出しができません。") +
                             lastJapanese;
    const QStringList ja = split(japanese);
    check("a ten-sentence Japanese paragraph is ten sentences", ja.size() == 10,
          [&] { return QString::number(ja.size()) + ": " + Describe::textList(ja); });
    // `last()` needs a list that is not empty, so both the condition and the lambda test for that
    // first.
    check("the Japanese paragraph's last clause is its own sentence", !ja.isEmpty() && ja.last() == lastJapanese,
          [&] { return ja.isEmpty() ? QStringLiteral("nil") : ja.last(); });

    const QStringList zh = split(QString::fromUtf8("图书馆早上九点开门。如果你想借书，请带上你的借书证！逾期归还需要支付少量罚款吗？"));
    check(QString::fromUtf8("Chinese ends at 。！？"), zh.size() == 3, [&] { return Describe::textList(zh); });

    const QStringList hi = split(QString::fromUtf8(
        "पुस्तकालय सुबह नौ बजे खुलता है। अगर आप किताबें लेना चाहते हैं तो अपना कार्ड लाइए। देर से लौटाने पर थोड़ा जुर्माना लगता है।"));
    // The expected text ends in a space: the gap after the danda belongs to the sentence before
    // it, not to the next one.
    check("Hindi ends at the danda", hi.size() == 3 && hi.first() == QString::fromUtf8("पुस्तकालय सुबह नौ बजे खुलता है। "),
          [&] { return Describe::textList(hi); });

    const QStringList marks = split(QString::fromUtf8("「こんにちは。」と彼は言った。本当？！はい。"));
    // The 」 after 。 goes with the quotation, and ？！ is one end and not two, which gives four
    // pieces. Without the first rule the second piece would start with a bracket.
    check("a closing bracket and a run of marks stay with their sentence",
          marks == QStringList{QString::fromUtf8("「こんにちは。」"), QString::fromUtf8("と彼は言った。"),
                               QString::fromUtf8("本当？！"), QString::fromUtf8("はい。")},
          [&] { return Describe::textList(marks); });

    const QString fullwidth = QString::fromUtf8("円周率は３．１４です。");
    // The ． in ３．１４ stands between digits, so the text stays one piece.
    check("a full-width decimal point is not a sentence end", Splitter::sentences(fullwidth).size() == 1,
          [&] { return Describe::textList(split(fullwidth)); });

    const QStringList dr = split(QStringLiteral("Dr. Okafor arrived at 3.14 p.m. today. He left early."));
    // The dots in "Dr.", "3.14" and "p.m." are passed over, and the first split comes after
    // "today.", which keeps its trailing space.
    check("English abbreviations and decimals",
          dr == QStringList{QStringLiteral("Dr. Okafor arrived at 3.14 p.m. today. "), QStringLiteral("He left early.")},
          [&] { return Describe::textList(dr); });

    const QString money = QStringLiteral("It costs $1.2B. That is a lot! Is it? Yes.");
    // The dot inside 1.2 does not split but the one after B does, giving four pieces.
    check("English money and marks", Splitter::sentences(money).size() == 4,
          [&] { return Describe::textList(split(money)); });

    const QString initials = QStringLiteral("A. B. C. Marlow wrote it, etc. Then he stopped.");
    // One piece is expected, so "etc." must not split either, although a capital letter follows
    // it.
    check("English initials", Splitter::sentences(initials).size() == 1,
          [&] { return Describe::textList(split(initials)); });

    const QStringList quote = split(QStringLiteral("He said \"Stop.\" Then he left."));
    check("an English closing quote stays with its sentence",
          quote == QStringList{QStringLiteral("He said \"Stop.\" "), QStringLiteral("Then he left.")},
          [&] { return Describe::textList(quote); });
}
