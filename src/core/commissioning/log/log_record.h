// One commissioning record as the log stores and exports it.
#ifndef BRANTEL_COMMISSIONING_LOG_LOG_RECORD_H_
#define BRANTEL_COMMISSIONING_LOG_LOG_RECORD_H_

#include <cstdint>
#include <string>

namespace brantel {

struct LogRecord {
  std::int64_t id = 0;
  std::string uid;           // unique key of the record (the central copy's key)
  std::string state;         // "pending" until the command has its outcome, then "done"
  std::string result;        // "", "ok", "failed", "mismatch"
  std::string started_utc;
  std::string finished_utc;
  std::string host;
  std::string user;
  std::string command;       // write, read, verify, detect
  std::string port;
  std::string adapter_serial;
  std::string model;
  std::string page;
  int type_code = 0;
  std::string profile;
  std::string profile_hash;
  std::string sent_hex;
  std::string reply_hex;
  std::string outcome;
  std::string verify;        // "", "pass", "mismatch"
  std::string differences;   // one line per differing setting
  std::string firmware;      // version from the reply record, "" if none
  std::string label;
  std::string note;
  bool synced = false;
};

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_LOG_LOG_RECORD_H_
