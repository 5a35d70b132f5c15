// Vocabulary terms the speech did not say leave the text; those it said, as
// written or in their spoken form, stay. Only terms the first decode leaves
// in doubt are checked against a decode without the prompt.
#include "dictation/UnsaidTerms.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

// Two tables drive the group. The first gives drop a text and a plain decode and compares what is
// left; the second gives suspect the decoded segments and compares which terms need the plain
// decode at all.
QL_CHECK_GROUP(unsaidTerms) {
    // "Win" is the spoken form of "Nguyen", so a plain decode with "Win" counts as the term having
    // been said. "Kubernetes" has no spoken form and can only be kept by its written one.
    const std::vector<VocabEntry> entries{{"Nguyen", "Win", ""}, {"Kubernetes", "", ""}};
    const QStringList terms{"Nguyen", "Kubernetes"};
    // text is the decode with the terms in its prompt, plain the one without, and want is what
    // must be left of text.
    struct Case {
        const char* name;
        QString text, plain, want;
    };
    const std::vector<Case> cases{
        {"a term as a sentence of its own goes with its end mark",
         "Unless to be rather selfish is to be ill-disposed. Nguyen.",
         "Unless to be rather selfish is to be ill-disposed.", "Unless to be rather selfish is to be ill-disposed."},
        {"a term as a sentence of its own goes with all its end marks", "It is ill-disposed. Nguyen...",
         "It is ill-disposed.", "It is ill-disposed."},
        {"and with an ellipsis character", "It is ill-disposed. Nguyen\u2026", "It is ill-disposed.",
         "It is ill-disposed."},
        {"the ellipsis a take trails off into after a term goes with it", "I met Nguyen...", "I met him.", "I met."},
        {"an ellipsis inside the take stays", "I met Nguyen... and left.", "I met him and left.", "I met... and left."},
        {"a term inside a sentence goes with one blank", "Ask Nguyen about it.", "Ask about it.", "Ask about it."},
        {"a term at the end of a sentence leaves its end mark", "I met Nguyen.", "I met him.", "I met."},
        {"a term said in its spoken form stays", "Ask Nguyen about it.", "Ask Win about it.", "Ask Nguyen about it."},
        {"a term the plain decode also wrote stays", "We run Kubernetes.", "We run kubernetes.", "We run Kubernetes."},
        {"a term only inside another word is no term", "Nguyenville is far.", "Nguyenville is far.",
         "Nguyenville is far."},
        {"every occurrence goes", "Nguyen, Nguyen.", "", ""},
        {"the rest of the take keeps its own spacing", "Bonjour Nguyen ! \u00c7a va ?", "Bonjour ! \u00c7a va ?",
         "Bonjour ! \u00c7a va ?"},
        {"a mark away from the term stays", "Ask Nguyen about the list:", "Ask about the list:", "Ask about the list:"},
        {"a pause the term leaves before an end mark goes", "Thanks, Nguyen.", "Thanks.", "Thanks."},
        {"and before a spaced end mark", "Merci, Nguyen !", "Merci !", "Merci !"},
        {"a term that starts the take takes its pause along", "Nguyen, ask him.", "Ask him.", "ask him."},
    };
    for (const Case& c : cases) {
        // Both terms are passed for every row, whether in doubt or not, so the table tests the
        // removal apart from the choice made by suspect.
        const QString got = UnsaidTerms::drop(c.text, terms, c.plain, entries).text;
        UnitTests::check(QStringLiteral("unsaid terms: ") + c.name, got == c.want,
                         [&] { return Describe::debugQuoted(got); });
    }
    // The result has the spelling of the term list, "Nguyen", not the "nguyen" found in the text.
    UnitTests::check("unsaid terms: the terms a text holds, ignoring case",
                     UnsaidTerms::within("ask nguyen", terms) == QStringList{"Nguyen"});
    // The plain decode has "kubernetes" in lower case, which is enough to keep the term, and lacks
    // "Nguyen" in either form.
    const auto kept = UnsaidTerms::drop("Ask Nguyen about Kubernetes.", terms, "Ask about kubernetes.", entries);
    UnitTests::check("unsaid terms: the terms taken out are named, and only those",
                     kept.dropped == QStringList{"Nguyen"}, [&] { return kept.dropped.join(", "); });

    using Heard = WhisperEngine::Decode::Heard;
    struct Doubt {
        const char* name;
        QString text;
        std::vector<Heard> segments;
        QStringList want;
    };
    // Taken from the threshold, so the unsure rows stay unsure when it is tuned. The fixed -0.2 of
    // the other rows must stay on the sure side of it.
    const float unsure = UnsaidTerms::sureLogprob - 0.1f;
    // High confidence does not clear every term. One that forms a sentence of its own is in doubt
    // even at -0.2, and one split into "Ngu" and "yen" is in doubt because no single segment can
    // vouch for it. In the last row the terms sit in separate segments, so the doubt about one
    // must not spread to the other.
    const std::vector<Doubt> doubts{
        {"a term in a segment the model was sure of",
         "Ask Nguyen about it.",
         {{" Ask Nguyen about it.", -0.2f, 0.01f}},
         {}},
        {"a term in a segment it was unsure of",
         "Ask Nguyen about it.",
         {{" Ask Nguyen about it.", unsure, 0.01f}},
         {"Nguyen"}},
        {"a term in a segment whose speech is in doubt",
         "Ask Nguyen about it.",
         {{" Ask Nguyen about it.", -0.2f, UnsaidTerms::doubtfulNoSpeech + 0.1f}},
         {"Nguyen"}},
        {"a term that is a sentence of its own",
         "It is ill-disposed. Nguyen.",
         {{" It is ill-disposed. Nguyen.", -0.2f, 0}},
         {"Nguyen"}},
        {"a term no segment holds whole",
         "Ask Nguyen about it.",
         {{" Ask Ngu", -0.2f, 0}, {"yen about it.", -0.2f, 0}},
         {"Nguyen"}},
        {"only the term in doubt",
         "Ask Nguyen. We run Kubernetes.",
         {{" Ask Nguyen.", unsure, 0}, {" We run Kubernetes.", -0.2f, 0}},
         {"Nguyen"}},
    };
    for (const Doubt& c : doubts) {
        // within first narrows the list to terms the text holds, so suspect is asked about
        // "Kubernetes" in the last row only.
        const QStringList got = UnsaidTerms::suspect(c.text, UnsaidTerms::within(c.text, terms), c.segments);
        UnitTests::check(QStringLiteral("unsaid terms: in doubt: ") + c.name, got == c.want,
                         [&] { return got.join(", "); });
    }
}
