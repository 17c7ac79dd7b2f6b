// Readers and writers of one file looping side by side: for each count of
// readers and writers, in threads and in processes, saving whole and in
// place, how many reads and saves were refused at the lock's bound and the
// longest wait of each, as a table.
//
//   main   the table; arguments: seconds of each run (default 2), the
//          counts to try (default 1 2 4 8), the folder (default /tmp)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SharedFileTurns.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 2;
  std::vector<int> counts;
  for (int i = 2; i < argc && argv[i][0] != '/'; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 2, 4, 8};
  std::string folder = "/tmp";
  if (argc > 1 && argv[argc - 1][0] == '/') folder = argv[argc - 1];
  const std::string path = folder + "/shared_file_turns_" + std::to_string(::getpid()) + ".bin";
  std::printf("readers writers kind      save      reads  saves  refused(r/s)  wrong  fewest  worst read ms  worst save ms\n");
  long refusals = 0;
  double worstRead = 0, worstSave = 0;
  for (const int readers : counts)
    for (const int writers : counts)
      for (const bool processes : {false, true})
        for (const bool inPlace : {false, true}) {
          TTurnsSetup setup;
          setup.Readers = readers;
          setup.Writers = writers;
          setup.Processes = processes;
          setup.InPlace = inPlace;
          setup.Milliseconds = seconds * 1000;
          setup.BoundMs = 30000;
          setup.WatchSteps = false;  // the library alone
          const TTurnsOutcome o = RunTurns(setup, path);
          std::printf("%7d %7d %-9s %-8s %6ld %6ld %6ld/%-6ld %6ld %7ld %14.1f %14.1f %s\n", readers, writers,
                      processes ? "processes" : "threads", inPlace ? "in place" : "whole", o.Reads, o.Saves,
                      o.ReadRefusals, o.SaveRefusals, o.Wrong, o.FewestTurns, o.WorstReadMs, o.WorstSaveMs,
                      o.Failure);
          std::fflush(stdout);
          refusals += o.ReadRefusals + o.SaveRefusals + o.Wrong;
          worstRead = std::max(worstRead, o.WorstReadMs);
          worstSave = std::max(worstSave, o.WorstSaveMs);
        }
  ::unlink(path.c_str());
  std::printf("refused or wrong: %ld; longest wait: %.1f ms (read), %.1f ms (save)\n", refusals, worstRead, worstSave);
  return refusals == 0 ? 0 : 1;
}
