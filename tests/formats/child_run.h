// One call measured in a forked child, for the tests that bound what a
// hostile file may cost.
//
//   TChildRun           the call's outcome, the most memory the child held
//                       beyond its start, its time, how it ended
//   RunMeasuredInChild  runs the call in a child killed at a deadline
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

struct TChildRun {
  std::string Outcome;    // what the call returned, or its exception's message
  int64_t PeakBytes = 0;  // the child's peak resident size beyond its start
  double Seconds = 0;
  bool Stopped = false;  // killed at the deadline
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

// Call run in a forked child, which is killed once Deadline seconds have
// passed; its result (or its exception's message) comes back through a
// pipe, its peak resident size through wait4, which counts the children it
// started and reaped too. The child's own size at its start is taken off:
// what it shares with this process at the fork is not the call's.
inline TChildRun RunMeasuredInChild(const std::function<std::string()>& Call, double Deadline) {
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
  char buffer[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const double left =
        Deadline - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (left <= 0 || poll(&p, 1, int(left * 1000) + 1) == 0) {
      kill(pid, SIGKILL);
      run.Stopped = true;
      break;
    }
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
