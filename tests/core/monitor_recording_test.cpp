/*
 * Writes hand-built monitor samples into an SQLite recording, exports the file as CSV or JSON
 * Lines, and compares the text with what the live formatter gives for the same samples. The
 * fixture gives a test its own temporary directory and one path in it, the sole link between the
 * recorder and the export. A round trip therefore runs in a fixed order: open, add, close, then
 * export by path. The other tests cover appending, retention by age, files that must be refused,
 * and a damaged row.
 */
#include "commissioning/log/monitor_recording.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commissioning/monitor_format.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Tests index the measurements by position: 1 is the panel voltage, 2 the charge current, 3 the
// temperature. Reordering the list breaks them. A temperature of nullopt stands for a reading
// without a value.
MonitorSample Values(int port, const std::string& device, const std::string& label,
                     Clock::time_point utc, double panel, std::optional<double> temperature) {
  MonitorSample s;
  s.port_number = port;
  s.device = device;
  s.label = label;
  s.type_code = 7;
  s.utc = utc;
  s.values = {{"version", 18, 0, ""},
              {"panel_voltage", panel, 2, "V"},
              {"charge_current", 1512, 0, "mA"},
              {"temperature", temperature, 0, "°C"}};
  return s;
}

MonitorSample Gap(int port, const std::string& device, Clock::time_point utc) {
  MonitorSample s;
  s.port_number = port;
  s.device = device;
  s.utc = utc;
  s.gap = true;
  s.gap_key = "timeout";
  // The comma and the quotes make the text need quoting in CSV and escaping in JSON.
  s.gap_text = "no reply, \"within\" 2000 ms";
  return s;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines. The tests rely on this when they
// compare line counts with sample counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class MonitorRecordingTest : public ::testing::Test {
 protected:
  std::unique_ptr<MonitorRecording> Open(int keep_days = 0) {
    RecordingOptions options;
    options.keep_days = keep_days;
    Status status;
    auto recording = MonitorRecording::Open(file_, options, &status);
    // EXPECT, because gtest's ASSERT macros need a function returning void. After a failed open
    // the caller gets the null pointer.
    EXPECT_TRUE(recording) << status.message;
    return recording;
  }
  std::string Export(ExportFormat format, std::uint64_t* count = nullptr) {
    std::ostringstream out;
    const Status status = ExportRecording(file_, format, out, count);
    EXPECT_TRUE(status.ok) << status.message;
    return out.str();
  }

  test::TempDir dir_{"brantel-recording"};
  // Declared after dir_, because members are initialised in declaration order and this one reads
  // dir_. The path is merely named here; no file exists until a test opens a recording.
  const fs::path file_ = dir_.path() / "watch.sqlite";
};

// What goes in comes out, in both forms, the same as the live lines.
TEST_F(MonitorRecordingTest, ExportGivesBackWhatWasRecorded) {
  // Whole milliseconds since the epoch, 2025-12-15 12:00:00.123 UTC, the time spelled out in the
  // CSV check below.
  const auto t0 = Clock::time_point(std::chrono::milliseconds(1765800000123));
  const std::vector<MonitorSample> samples = {
      Values(1, "/dev/ttyUSB0", "pole, \"north\"", t0, 18.37, 25),
      Values(2, "/dev/ttyUSB1", "", t0 + 5ms, -0.05, std::nullopt),
      Gap(1, "/dev/ttyUSB0", t0 + 1s),
      Values(1, "/dev/ttyUSB0", "pole, \"north\"", t0 + 2s, 655.35, -12),
  };
  {
    auto recording = Open();
    for (const auto& s : samples) recording->Add(s);
    EXPECT_TRUE(recording->Close().ok);
    EXPECT_EQ(recording->written(), samples.size());
  }
  std::uint64_t count = 0;
  const auto csv = Lines(Export(ExportFormat::kCsv, &count));
  EXPECT_EQ(count, samples.size());
  // One line more than the samples, for the header. ASSERT protects the indexing that follows.
  ASSERT_EQ(csv.size(), samples.size() + 1);
  EXPECT_EQ(csv[0], MonitorCsvHeader());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(csv[i + 1], MonitorCsvLine(samples[i]));
  }
  // A literal check beside the formatter comparison, which would still pass if the formatter
  // itself changed its output. CSV wraps the label in quotes and doubles those inside it.
  EXPECT_NE(csv[1].find("2025-12-15T12:00:00.123Z,1,/dev/ttyUSB0,\"pole, \"\"north\"\"\",7,,,"),
            std::string::npos)
      << csv[1];

  const auto jsonl = Lines(Export(ExportFormat::kJsonLines));
  // JSON Lines has no header, so lines and samples match one to one.
  ASSERT_EQ(jsonl.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(jsonl[i], MonitorJsonLine(samples[i]));
  }
  const auto first = nlohmann::json::parse(jsonl[0]);
  EXPECT_EQ(first["label"], "pole, \"north\"");
  EXPECT_EQ(first["measurements"][1]["name"], "panel_voltage");
  EXPECT_DOUBLE_EQ(first["measurements"][1]["value"].get<double>(), 18.37);
  EXPECT_EQ(first["measurements"][2]["value"], 1512);
  // The second sample was built with nullopt as its temperature, which must survive storage as
  // null and not turn into 0.
  EXPECT_TRUE(nlohmann::json::parse(jsonl[1])["measurements"][3]["value"].is_null());
  EXPECT_EQ(nlohmann::json::parse(jsonl[2])["gap"], "timeout");
}

// The second pass opens the file the first one left behind, so the export must count both samples.
TEST_F(MonitorRecordingTest, AppendsToAnExistingRecording) {
  const auto t0 = Clock::now();
  for (int run = 0; run < 2; ++run) {
    auto recording = Open();
    recording->Add(Values(1, "/dev/ttyUSB0", "a", t0 + std::chrono::seconds(run), 12.5, 20));
    ASSERT_TRUE(recording->Flush().ok);
    EXPECT_TRUE(recording->Close().ok);
  }
  std::uint64_t count = 0;
  Export(ExportFormat::kCsv, &count);
  EXPECT_EQ(count, 2u);
}

TEST_F(MonitorRecordingTest, RetentionDropsOldSamples) {
  const auto now = Clock::now();
  {
    // Two days put the cut at now minus 48 h: the sample 72 h old goes, those 47 h and 1 h old
    // stay.
    auto recording = Open(/*keep_days=*/2);
    recording->Add(Values(1, "/dev/a", "", now - 72h, 12.0, 20));
    recording->Add(Values(1, "/dev/a", "", now - 47h, 12.1, 20));
    recording->Add(Gap(1, "/dev/a", now - 1h));
    ASSERT_TRUE(recording->Flush().ok);
    ASSERT_TRUE(recording->Prune(now).ok);
    EXPECT_TRUE(recording->Close().ok);
  }
  std::uint64_t count = 0;
  const auto lines = Lines(Export(ExportFormat::kJsonLines, &count));
  ASSERT_EQ(count, 2u);
  // The first exported line is now the 47-hour-old sample, recognised by its 12.1 V.
  EXPECT_EQ(nlohmann::json::parse(lines[0])["measurements"][1]["value"], 12.1);
  // Opening again applies the retention too; 0 keeps everything.
  {
    auto recording = Open(/*keep_days=*/0);
    recording->Add(Values(1, "/dev/a", "", now - 400 * 24h, 11.0, 20));
    EXPECT_TRUE(recording->Close().ok);
  }
  Export(ExportFormat::kCsv, &count);
  EXPECT_EQ(count, 3u);
  // Nothing is added and Prune is not called. One day puts the cut at about 24 h, so the samples
  // 400 days and 47 h old go and the gap 1 h old remains.
  Open(/*keep_days=*/1)->Close();
  Export(ExportFormat::kCsv, &count);
  EXPECT_EQ(count, 1u);
}

// Another program's SQLite file (the commissioning log, say) and a link in
// place of the file are refused and left as they are.
TEST_F(MonitorRecordingTest, RefusesWhatIsNoRecording) {
  const fs::path other = dir_.path() / "commissioning.sqlite";
  {
    // A valid database with a foreign table, so being readable by SQLite must not be enough to be
    // accepted.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE records (id INTEGER PRIMARY KEY)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const auto size = fs::file_size(other);
  const fs::path link = dir_.path() / "link.sqlite";
  // The link dangles, since file_ was never created. An open that followed it would create file_,
  // which is checked after the loop.
  fs::create_symlink(file_, link);
  const fs::path text = dir_.path() / "notes.txt";
  ASSERT_TRUE(test::WriteFile(text, {'h', 'i', '\n'}));
  for (const fs::path& path : {other, link, text}) {
    SCOPED_TRACE(path.string());
    Status status;
    EXPECT_EQ(MonitorRecording::Open(path, {}, &status), nullptr);
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find(path.string()), std::string::npos) << status.message;
    std::ostringstream out;
    EXPECT_FALSE(ExportRecording(path, ExportFormat::kCsv, out).ok);
  }
  EXPECT_EQ(fs::file_size(other), size);
  EXPECT_FALSE(fs::exists(file_));  // nothing made through the link
  std::ostringstream out;
  // A missing file is an error for the export, not an empty recording.
  EXPECT_FALSE(ExportRecording(dir_.path() / "missing.sqlite", ExportFormat::kCsv, out).ok);
}

TEST_F(MonitorRecordingTest, ACorruptSampleIsReported) {
  {
    auto recording = Open();
    recording->Add(Values(1, "/dev/a", "", Clock::now(), 12.0, 20));
    EXPECT_TRUE(recording->Close().ok);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  // The file stays a valid database and just the stored sample is replaced, by the single byte FF.
  // The error therefore has to come from reading the sample back.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE samples SET v = x'FF'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::ostringstream out;
  const Status status = ExportRecording(file_, ExportFormat::kCsv, out);
  EXPECT_FALSE(status.ok);
  EXPECT_NE(status.message.find(file_.string()), std::string::npos) << status.message;
}

}  // namespace
}  // namespace brantel
