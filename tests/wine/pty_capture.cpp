// A stand-in controller for the wine tests that records the wire: makes a
// pseudo-terminal, links LINK to it, waits for COUNT bytes (20 s at most),
// answers with REPLY_HEX, and prints the bytes received as one line of hex
// pairs. Exits 0 when COUNT bytes came, 1 on a time-out, 2 on a failure.
// Usage: pty_capture LINK COUNT REPLY_HEX
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pty_capture LINK COUNT REPLY_HEX\n");
    return 2;
  }
  const std::string link = argv[1];
  const std::size_t count = std::strtoul(argv[2], nullptr, 10);
  std::vector<unsigned char> reply;
  for (const char* p = argv[3]; p[0] != '\0' && p[1] != '\0'; p += 2) {
    reply.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pty");
    return 2;
  }
  const std::string slave_path = ptsname(master);
  // Holding the slave open keeps the master readable between the client's opens.
  const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (slave < 0 || tcgetattr(slave, &raw) != 0) {
    std::perror("slave");
    return 2;
  }
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  unlink(link.c_str());
  if (symlink(slave_path.c_str(), link.c_str()) != 0) {
    std::perror("symlink");
    return 2;
  }
  std::printf("%s\n", slave_path.c_str());
  std::fflush(stdout);

  std::vector<unsigned char> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{master, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    unsigned char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
  }
  const bool complete = got.size() >= count;
  if (complete && !reply.empty()) {
    if (write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
      std::perror("reply");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let the client read it
  }
  for (std::size_t i = 0; i < got.size(); ++i) std::printf(i ? " %02X" : "%02X", got[i]);
  std::printf("\n");
  unlink(link.c_str());
  close(slave);
  close(master);
  return complete ? 0 : 1;
}
