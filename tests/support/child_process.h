// A test's child process with its standard input and output on pipes to the test: the network
// tests run every host and client as a process of its own.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

struct ChildPipes {
  pid_t pid = -1;      // -1 when the fork failed
  int toChild = -1;    // the child's standard input; -1 when the pipes could not be made
  int fromChild = -1;  // the child's standard output
};

// Forks a child whose standard input and output are the two pipes; the child then runs `exec`,
// which sets up the rest and replaces the process (the child ends with 127 if it comes back).
template <class Exec>
ChildPipes StartChild(Exec exec) {
  ChildPipes child;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    exec();
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  child.toChild = in[1];
  child.fromChild = out[0];
  return child;
}

}  // namespace testsupport
