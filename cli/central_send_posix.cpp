#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <system_error>

#include "central_send.h"
#include "i18n/tr.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace brantel::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSenderName = "brantel-central";

bool IsExecutableFile(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Says why the sender did not do its work; the records wait in the local log.
int Failed(const fs::path& sender, const std::string& why, Streams& io) {
  io.err << Format(Tr("中心记录库的发送程序 %s 未能完成: %s"), {sender.string(), why}) << "\n"
         << std::flush;
  return kExitLogError;
}

}  // namespace

fs::path CentralSender() {
  // The running program's own file (the kernel's answer, whatever link or
  // PATH entry it was started through); the sender is never looked up in
  // PATH, so nothing in the environment can put another program in its place.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return {};
  const fs::path dir = self.parent_path();
  for (const fs::path& candidate :
       {dir / kSenderName, (dir / BRANTEL_CENTRAL_SENDER_DIR / kSenderName).lexically_normal()}) {
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

int RunCentralSender(const fs::path& sender, const std::vector<std::string>& args,
                     const std::string& url, Streams& io) {
  io.out << std::flush;
  io.err << std::flush;
  // The address goes over a socket rather than a pipe: a sender that ends
  // before reading it gives an error here, never a SIGPIPE.
  int input[2], output[2], errors[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
    return Failed(sender, strerror(errno), io);
  }
  UniqueFd input_ours(input[0]), input_theirs(input[1]);
  if (pipe2(output, O_CLOEXEC) != 0) return Failed(sender, strerror(errno), io);
  UniqueFd output_ours(output[0]), output_theirs(output[1]);
  if (pipe2(errors, O_CLOEXEC) != 0) return Failed(sender, strerror(errno), io);
  UniqueFd errors_ours(errors[0]), errors_theirs(errors[1]);

  std::vector<std::string> argv_text = {sender.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_theirs.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, output_theirs.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errors_theirs.get(), 2);
  // A signal the caller ignores or blocks (the batch station's Ctrl+C
  // handling) is the sender's as by default.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, sender.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return Failed(sender, strerror(spawned), io);
  // Only the sender holds its ends now, so its exit closes them.
  close(input_theirs.release());
  close(output_theirs.release());
  close(errors_theirs.release());

  for (std::size_t sent = 0; sent < url.size();) {
    const ssize_t n =
        send(input_ours.get(), url.data() + sent, url.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // it ended early; its exit status says the rest
    sent += static_cast<std::size_t>(n);
  }
  close(input_ours.release());

  pollfd fds[2] = {{output_ours.get(), POLLIN, 0}, {errors_ours.get(), POLLIN, 0}};
  std::ostream* streams[2] = {&io.out, &io.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      streams[i]->write(buffer, n);
      *streams[i] << std::flush;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Failed(sender, strerror(errno), io);
  }
  if (WIFSIGNALED(status)) return Failed(sender, strsignal(WTERMSIG(status)), io);
  if (!WIFEXITED(status)) return Failed(sender, "?", io);
  return WEXITSTATUS(status);
}

}  // namespace brantel::cli
