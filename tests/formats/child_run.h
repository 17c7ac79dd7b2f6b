// One call measured in a forked child, for the tests that bound what a
// hostile file may cost.
//
//   TChildRun           the call's outcome, the most memory the child held
//                       beyond its start, its time, how it ended
//   RunMeasuredInChild  runs the call in a child killed at a bound on its
//                       processor time
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

struct TChildRun {
  std::string Outcome;    // what the call returned, or its exception's message
  int64_t PeakBytes = 0;  // the child's peak resident size beyond its start
  double Seconds = 0;
  bool Stopped = false;  // killed at its bound
  int Signal = 0;        // the signal that ended the child, or 0
};

// The resident size of this process now.
inline int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

// Call run in a forked child, which is killed once it has used Deadline
// seconds of processor time (the PDF worker it asks counts its own), or
// has run kWallRatio times as long on the wall clock: a guard that holds
// on a busy machine as on a quiet one. Its result (or its exception's
// message) comes back through a pipe, its peak resident size through
// wait4, which counts the children it started and reaped too. The child's own size at its start is taken off:
// what it shares with this process at the fork is not the call's.
inline TChildRun RunMeasuredInChild(const std::function<std::string()>& Call, double Deadline) {
  constexpr double kWallRatio = 20;
  TChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return {"pipe failed"};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string outcome = std::to_string(ResidentBytes()) + "\n";
    try {
      outcome += Call();
    } catch (const std::exception& e) {
      outcome += e.what();
    } catch (...) {
      outcome += "refused without a message";
    }
    size_t at = 0;
    while (at < outcome.size()) {
      const ssize_t n = write(fds[1], outcome.data() + at, outcome.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  clockid_t clock;
  const bool counted = clock_getcpuclockid(pid, &clock) == 0;
  auto used = [&] {
    timespec t{};
    if (!counted || clock_gettime(clock, &t) != 0) return 0.0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  char buffer[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (used() > Deadline || wall > kWallRatio * Deadline) {
      kill(pid, SIGKILL);
      run.Stopped = true;
      break;
    }
    // The child cannot use a processor second faster than a second passes.
    const int ready = poll(&p, 1, int(std::min(std::max(Deadline - used(), 0.001), 0.25) * 1000) + 1);
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.Outcome.append(buffer, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
  const size_t line = run.Outcome.find('\n');
  int64_t before = 0;
  if (line != std::string::npos) {
    before = std::stoll(run.Outcome.substr(0, line));
    run.Outcome.erase(0, line + 1);
  }
  run.PeakBytes = int64_t(usage.ru_maxrss) * 1024 - before;
  return run;
}
