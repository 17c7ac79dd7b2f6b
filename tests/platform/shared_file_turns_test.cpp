// Fair turns on a shared file: readers and writers that loop side by side,
// in threads or processes, saving whole or in place, each get their turns:
// no read and no save is refused at its bound, nobody is shut out, and no
// read sees a mixed file.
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
        // Turns in about the order of coming, counted in saves: a waiting
        // reader lets at most about one save of each writer go first
        // (measured: at most 6 here; a writer that loops past readers, 9
        // to several tens). Writers among themselves take turns once one
        // has waited kLongWait, which saves count differently on every
        // disk: their count is shown, not bounded.
        EXPECT_LE(o.MostSavesPassingAReader, 2 * c.Writers + 4);
        std::printf("%s: %ld reads, %ld saves, fewest turns %ld, most saves passing a reader %ld, a writer %ld, "
                    "longest waits %.1f ms (read), %.1f ms (save)\n",
                    name.c_str(), o.Reads, o.Saves, o.FewestTurns, o.MostSavesPassingAReader,
                    o.MostSavesPassingAWriter, o.WorstReadMs, o.WorstSaveMs);
      }
  std::filesystem::remove_all(dir);
}
