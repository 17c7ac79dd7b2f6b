// Fair turns on a shared file: readers and writers that loop side by side,
// in threads or processes, saving whole or in place, each get their turns:
// no read and no save is refused at its bound, nobody is shut out, no
// read sees a mixed file, and no writer takes a turn from a reader that
// waits, counted in the gate's own order of steps, which the scheduler
// cannot move.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "SharedFileTurns.h"

TEST(SharedFileTurns, ReadersAndWritersLoopingAllGetTheirTurns) {
  const std::string dir = std::string(::testing::TempDir()) + "turns_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  struct TCase {
    int Readers, Writers;
  };
  // One looping writer against readers, one reader against looping writers,
  // and a few of each.
  const TCase cases[] = {{1, 1}, {4, 1}, {1, 4}, {3, 3}};
  for (const TCase& c : cases)
    for (const bool processes : {false, true})
      for (const bool inPlace : {false, true}) {
        TTurnsSetup setup;
        setup.Readers = c.Readers;
        setup.Writers = c.Writers;
        setup.Processes = processes;
        setup.InPlace = inPlace;
        setup.Milliseconds = 300;
        setup.BoundMs = 4000;  // far beyond a fair turn's wait
        const std::string name = std::to_string(c.Readers) + " readers, " + std::to_string(c.Writers) + " writers, " +
                                 (processes ? "processes, " : "threads, ") + (inPlace ? "in place" : "whole");
        SCOPED_TRACE(name);
        const TTurnsOutcome o = RunTurns(setup, dir + "/page.bin");
        EXPECT_EQ(o.ReadRefusals + o.SaveRefusals + o.Wrong, 0) << o.Failure;
        EXPECT_GT(o.FewestTurns, 0) << "one of them was shut out";
        // Turns in the order of coming, in the gate's own order of steps
        // (WriterGate.h, note 7): while a reader waits with its mark on
        // the file, each writer takes that file's lock at most once (one
        // that looked for marks just before the mark was set), however
        // the readers and writers are scheduled; a writer that loops past
        // a waiting reader takes it again and again. Writers among
        // themselves take turns once one has waited kLongWait, which saves
        // count differently on every disk: their count is shown, not
        // bounded.
        EXPECT_TRUE(o.Complete) << "more steps than the test keeps";
        EXPECT_LE(o.MostSavesOfOneWriterPassingAReader, 1)
            << "a writer took the file's lock again while a reader waited for its turn";
        // A whole save puts a new file under the name, where the reader's
        // mark is not: the writer that replaced the file lets the readers
        // that waited at the old one go first. (Among several writers,
        // another's save may send it on before it looked.)
        if (c.Writers == 1) {
          EXPECT_EQ(o.TakenBeforeReadersLeft, 0)
              << "a writer saved again before the readers waiting at the file it replaced";
        }
        std::printf("%s: %ld reads, %ld saves, fewest turns %ld, %ld waits of a reader at its mark, most saves "
                    "passing a waiting reader %ld (of one writer %ld), %ld whole saves leaving readers behind (%ld not "
                    "waiting for them), passing a writer %ld, longest waits %.1f ms (read), %.1f ms (save)\n",
                    name.c_str(), o.Reads, o.Saves, o.FewestTurns, o.MarkedWaits, o.MostSavesPassingAReader,
                    o.MostSavesOfOneWriterPassingAReader, o.ReplacedWithReaders, o.TakenBeforeReadersLeft,
                    o.MostSavesPassingAWriter, o.WorstReadMs, o.WorstSaveMs);
      }
  std::filesystem::remove_all(dir);
}
