// Running a program of the project as a process, for the runners' tests:
// its status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/unit/image_test_util.h"
#include "tests/unit/temp_dir.h"

extern char** environ;

namespace kxtest {

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs exe with args and input on standard input, in directory cwd when
// given; env entries NAME=VALUE replace the inherited ones, a bare NAME
// removes it.
inline Result run(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
           const std::string& input = "", const std::string& cwd = "") {
  TempDir io;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& over : env) replaced |= entry.rfind(over.substr(0, over.find('=')) + "=", 0) == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const std::string& over : env)
    if (over.find('=') != std::string::npos) envStrings.push_back(over);
  std::vector<char*> envp, argv{const_cast<char*>(exe.c_str())};
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string in = io / "in", out = io / "out", err = io / "err";
  writeAll(in, input);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  Result r;
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = readAll(out);
  r.err = readAll(err);
  return r;
}

}  // namespace kxtest
