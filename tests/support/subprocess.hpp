// Runs the project's command-line programs for tests and collects their exit
// status and output (stdout and stderr together): a command line through the
// shell (run_command), or a program with its arguments and no shell between
// (run_program), its output going through a file in the test's scratch
// folder (ScratchFolder).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/text_files.hpp"

extern char** environ;

namespace test_support {

struct CommandResult {
  int status = -1;  // the exit status; -1: did not exit normally (or did not start)
  std::string output;
};

inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    result.output.append(buffer.data(), n);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// `program` and its `arguments` as exec and posix_spawn take them: an array
// of pointers, ended by a null one, into strings this object keeps.
class Argv {
 public:
  Argv(const std::string& program, const std::vector<std::string>& arguments) : storage_{program} {
    storage_.insert(storage_.end(), arguments.begin(), arguments.end());
    pointers_.reserve(storage_.size() + 1);
    for (std::string& argument : storage_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
  }
  Argv(const Argv&) = delete;
  Argv& operator=(const Argv&) = delete;
  [[nodiscard]] char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// Starts `program` with `arguments`, its stdout and stderr both going to
// `log`; its process id, or -1 (with `*error` set) where it cannot start.
inline pid_t spawn_logged(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& log, int* error = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const Argv argv(program, arguments);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != nullptr) *error = spawned;
  return spawned == 0 ? pid : -1;
}

// `program` with `arguments`; its output goes through `log`, a file in the
// test's scratch folder. A program that cannot be started fails the test.
inline CommandResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& log) {
  CommandResult result;
  int error = 0;
  const pid_t pid = spawn_logged(program, arguments, log, &error);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << program << ": error " << error;
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = read_file(log);
  return result;
}

// A fresh scratch folder, removed again by the destructor.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name) {
    std::string pattern = testing::TempDir() + name + "_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  [[nodiscard]] bool made() const { return !path_.empty(); }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
