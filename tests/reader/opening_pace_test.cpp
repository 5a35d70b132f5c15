// How long a reading's first piece is made: long enough that its rest is
// ready before it has sounded, as the voice's last openings went.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/process/Processors.h"
#include "reading/OpeningClause.h"
#include "reading/OpeningPace.h"

TEST(OpeningPace, TheFirstPieceGrowsWhereTheRestCameAfterItHadSoundedAndOnlyThere) {
    OpeningPace::reset();
    const QString voice = QStringLiteral("af_heart");
    // Nothing learned yet: a few words more than the least.
    EXPECT_EQ(OpeningPace::headWords(voice, 15), OpeningPace::firstHeadWords);

    // A slow machine: four words made in 0.6 s sound 0.9 s; the rest's twelve
    // words took 1.4 s, so the rest came half a second after the first piece ended.
    OpeningPace::Opening slow{4, 0.6, 0.9, 12, 1.4};
    OpeningPace::note(voice, slow);
    const int n = OpeningPace::headWords(voice, 15);
    EXPECT_GT(n, OpeningClause::headWords);
    EXPECT_LE(n, OpeningPace::mostHeadWords);
    // With that many words the rest (from the first piece's last word on) is
    // made before the first piece has sounded, as this machine went.
    const double perWord = (1.4 - 0.6) / (12 - 4), fixed = 0.6 - perWord * 4, sound = 0.9 / 4;
    EXPECT_LE(fixed + perWord * (15 - n + 1), sound * n);
    EXPECT_GT(fixed + perWord * (15 - (n - 1) + 1), sound * (n - 1)) << "more words than it needs";

    // A quick machine, another voice: four words are enough; a very long
    // sentence on the slow one asks no more than the most.
    OpeningPace::note(QStringLiteral("bm_george"), OpeningPace::Opening{4, 0.25, 1.1, 12, 0.45});
    EXPECT_EQ(OpeningPace::headWords(QStringLiteral("bm_george"), 15), OpeningClause::headWords);
    EXPECT_EQ(OpeningPace::headWords(voice, 200), OpeningPace::mostHeadWords);
    OpeningPace::reset();
}

TEST(OpeningPace, ABusyMachineGetsALongerFirstPieceAndTeachesTheRatesOfAnIdleOne) {
    OpeningPace::reset();
    const QString idle = QStringLiteral("af_heart"), loaded = QStringLiteral("af_bella");
    // The same machine: idle, and with every run taking twice as long.
    OpeningPace::note(idle, OpeningPace::Opening{4, 0.3, 0.9, 12, 0.7});
    OpeningPace::note(loaded, OpeningPace::Opening{4, 0.6, 0.9, 12, 1.4, 2.0});
    EXPECT_EQ(OpeningPace::headWords(loaded, 15), OpeningPace::headWords(idle, 15));
    const int calm = OpeningPace::headWords(idle, 15), busy = OpeningPace::headWords(idle, 15, 2.0);
    EXPECT_GT(busy, calm);
    // Twice as slow, the rest is still made before the longer first piece has sounded.
    const double perWord = (0.7 - 0.3) / (12 - 4), fixed = 0.3 - perWord * 4, sound = 0.9 / 4;
    EXPECT_LE(2 * (fixed + perWord * (15 - busy + 1)), sound * busy);

    // The machine's run queue: the asking thread alone, unknown, and twice the processors busy.
    const int cores = Processors::usable();
    for (const auto& [running, atLeast, atMost] :
         {std::tuple{1, 1.0, 1.0}, std::tuple{-1, 1.0, 1.0}, std::tuple{2 * cores + 1, 2.0, 3.0}}) {
        Processors::setTestRunnable(running);
        EXPECT_GE(OpeningPace::busyNow(), atLeast) << running;
        EXPECT_LE(OpeningPace::busyNow(), atMost) << running;
    }
    Processors::setTestRunnable(std::nullopt);
    EXPECT_GE(Processors::runnable(), 1) << "this thread runs";
    OpeningPace::reset();
}
