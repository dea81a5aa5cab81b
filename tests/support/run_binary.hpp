// SPDX-License-Identifier: MIT
// Runs a built program as a user's shell would and collects what it does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string>
#include <vector>

enum class Output {
  pipe,        // read by the test
  full,        // /dev/full: every write fails with ENOSPC
  closed,      // no file descriptor 1 at all
  brokenPipe,  // a pipe whose reader has already closed it
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when a signal ended the process
  int signal = 0;
};

struct Launch {
  const char* program;            // the file to run
  std::vector<std::string> argv;  // the whole list; empty means not even the program's path
  Output output = Output::pipe;
  bool ignoreSigpipe = false;
};

inline void drain(std::array<int, 2> fds, std::string& out, std::string& err) {
  std::array<pollfd, 2> polled = {pollfd{fds[0], POLLIN, 0}, pollfd{fds[1], POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(polled.data(), polled.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      std::array<char, 65536> buffer{};
      const ssize_t got = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else {
        ::close(polled[i].fd);
        polled[i].fd = -1;
        --open;
      }
    }
  }
}

inline Outcome run(const Launch& launch) {
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  std::array<int, 2> broken{};
  if (::pipe(out.data()) != 0 || ::pipe(err.data()) != 0 || ::pipe(broken.data()) != 0) return {};
  ::close(broken[0]);  // no reader, before the child ever writes

  std::vector<char*> argv;
  for (const std::string& argument : launch.argv)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGPIPE, launch.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    switch (launch.output) {
      case Output::pipe:
        ::dup2(out[1], STDOUT_FILENO);
        break;
      case Output::full:
        ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
        break;
      case Output::closed:
        ::close(STDOUT_FILENO);
        break;
      case Output::brokenPipe:
        ::dup2(broken[1], STDOUT_FILENO);
        break;
    }
    ::dup2(err[1], STDERR_FILENO);
    ::closefrom(STDERR_FILENO + 1);
    ::execve(launch.program, argv.data(), environ);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ::close(broken[1]);
  Outcome outcome;
  drain({out[0], err[0]}, outcome.out, outcome.err);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

// The program with the given arguments after its own path, writing to a pipe.
inline Outcome runProgram(const char* program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  return run({program, arguments});
}
