// A throw-away PostgreSQL server from the machine's packages for tests: a
// fresh cluster in a temporary directory, run as an unprivileged user (the
// `postgres` account when the tests run as root), listening only on a unix
// socket in that directory. Every program is started with an argument
// vector, never through a shell.
#ifndef BRANTEL_TESTS_E2E_PG_SERVER_H_
#define BRANTEL_TESTS_E2E_PG_SERVER_H_

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "process_support.h"

namespace brantel::test {

class PgServer {
 public:
  // `dir` must exist; the cluster and its socket go below it.
  explicit PgServer(const std::filesystem::path& dir) : dir_(dir / "pg") {}
  ~PgServer() { Stop(); }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Why the server cannot run here ("" when it can).
  std::string Unavailable() {
    bin_ = FindBin();
    if (bin_.empty()) return "no PostgreSQL server binaries under /usr/lib/postgresql";
    if (geteuid() == 0 && getpwnam("postgres") == nullptr) return "no postgres account";
    return "";
  }

  // initdb (once) and start; returns "" or what went wrong.
  std::string Start() {
    if (bin_.empty() && !Unavailable().empty()) return Unavailable();
    std::error_code ec;
    if (!std::filesystem::exists(dir_ / "data")) {
      std::filesystem::create_directories(dir_, ec);
      if (geteuid() == 0) {
        const passwd* pw = getpwnam("postgres");
        if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return "chown failed";
        // The account must reach its directory through the test's own.
        std::filesystem::permissions(dir_.parent_path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add, ec);
      }
      const RunResult init = AsServerUser({(bin_ / "initdb").string(), "-D",
                                           (dir_ / "data").string(), "-U", "postgres", "-A",
                                           "trust", "-E", "UTF8", "--no-sync", "--no-locale"});
      if (init.exit_code != 0) return "initdb: " + init.err;
    }
    const RunResult start = AsServerUser(
        {(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-w", "-t", "30", "-l",
         (dir_ / "server.log").string(), "-o",
         "-k " + dir_.string() + " -c listen_addresses='' -c fsync=off", "start"});
    if (start.exit_code != 0) return "pg_ctl start: " + start.err + ReadText(dir_ / "server.log");
    running_ = true;
    return "";
  }

  void Stop() {
    if (!running_) return;
    AsServerUser({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-w", "-m",
                  "fast", "stop"});
    running_ = false;
  }

  // The libpq connection string for the server's socket.
  std::string ConnInfo() const {
    return "postgresql://postgres@/postgres?host=" + dir_.string();
  }

  // The first column of the first row of `sql`, or "" on failure.
  std::string Query(const std::string& sql) const {
    PGconn* conn = PQconnectdb(ConnInfo().c_str());
    std::string value;
    if (PQstatus(conn) == CONNECTION_OK) {
      PGresult* result = PQexec(conn, sql.c_str());
      if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
        value = PQgetvalue(result, 0, 0);
      }
      PQclear(result);
    }
    PQfinish(conn);
    return value;
  }

 private:
  static std::filesystem::path FindBin() {
    std::error_code ec;
    std::filesystem::path best;
    for (const auto& entry :
         std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const std::filesystem::path bin = entry.path() / "bin";
      if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl") &&
          (best.empty() || bin > best)) {
        best = bin;
      }
    }
    return best;
  }

  RunResult AsServerUser(std::vector<std::string> args) const {
    if (geteuid() == 0) {
      args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
    }
    // initdb can take a while on a busy machine.
    return Run({std::move(args), "", {}, {}, /*timeout_s=*/180});
  }

  std::filesystem::path dir_;
  std::filesystem::path bin_;
  bool running_ = false;
};

}  // namespace brantel::test

#endif  // BRANTEL_TESTS_E2E_PG_SERVER_H_
