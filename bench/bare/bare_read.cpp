// The yardstick of the command line's read: a program that does only what a
// read must do on the wire. It opens the serial device, sets it raw at
// 38400 baud, sends the request given as hex on its command line, waits for
// the whole reply (FF 55, a two-byte length L, L more bytes) and exits 0.
// Usage: bare_read DEVICE HEXBYTES
// Built with BRANTEL_BARE_READ_WITH_LIBPQ it also links libpq (never called),
// so the loader maps and starts libpq and its libraries as brantel-cli's does.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef BRANTEL_BARE_READ_WITH_LIBPQ
#include <libpq-fe.h>
#endif

int main(int argc, char** argv) {
#ifdef BRANTEL_BARE_READ_WITH_LIBPQ
  // A use the linker keeps, never taken.
  if (argc > 99) return PQlibVersion() > 0 ? 5 : 6;
#endif
  if (argc != 3) return 2;
  std::vector<std::uint8_t> request;
  const std::string hex = argv[2];
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    request.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 3;
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return 3;
  cfmakeraw(&tio);
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return 3;
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 3;
  std::uint8_t reply[256];
  std::size_t got = 0;
  std::size_t total = 4;
  while (got < total) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return 4;
    const ssize_t n = read(fd, reply + got, sizeof reply - got);
    if (n <= 0) return 4;
    got += static_cast<std::size_t>(n);
    if (got >= 4) {
      total = ((std::size_t{reply[2]} << 8) | reply[3]) + 4;
      if (total > sizeof reply) return 4;
    }
  }
  close(fd);
  return 0;
}
