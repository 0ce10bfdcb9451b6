// In English mode no text the user can see keeps a Chinese character: every
// page definition, the product tree, the messages and the reports of every
// layout. The English report keeps the Chinese one's lines and values.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pages/catalogue.h"
#include "app/commands.h"
#include "app/settings.h"
#include "i18n/tr.h"
#include "pages/defs_common.h"
#include "pages/numeric_input.h"
#include "pages/page_definition.h"
#include "report/param_report.h"
#include "report/reply_layout.h"
#include "sim/controller_sim.h"
#include "test_support.h"

namespace brantel {
namespace {

// The first Chinese (or full-width) character of a UTF-8 text, as text, or
// empty when there is none.
std::string FirstCjk(const std::string& text) {
  // Each step moves to the next lead byte, so continuation bytes are not taken for the start of a
  // character.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                                                 : 4;
    // The three ranges looked for lie between U+3000 and U+FFFF, which UTF-8 writes in three
    // bytes, so other lengths are skipped undecoded. The bound keeps a sequence cut off at the end
    // of the text from being read past it.
    if (length == 3 && i + 2 < text.size()) {
      // For example E9 94 82 gives 0x9000 | 0x500 | 0x02 = 0x9502, the character 锂.
      const char32_t code = (lead & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F);
      if ((code >= 0x3000 && code <= 0x303F) || (code >= 0x4E00 && code <= 0x9FFF) ||
          (code >= 0xFF00 && code <= 0xFFEF)) {
        return text.substr(i, 3);
      }
    }
    i += length;
  }
  return "";
}

// The language is a setting shared by the whole process. Constructor and destructor bracket each
// test with English and back to Chinese, so tests that compare Chinese texts are not affected by
// the order in which they run.
class EnglishTextsTest : public ::testing::Test {
 protected:
  EnglishTextsTest() { SetLanguage(Language::kEnglish); }
  // Runs after a failed ASSERT too, since that only leaves the test body.
  ~EnglishTextsTest() override { SetLanguage(Language::kChinese); }

  void ExpectEnglish(const std::string& zh, const std::string& where) {
    if (zh.empty()) return;
    // Only the result is examined: a translation passes when it has no Chinese character left,
    // whatever it says.
    const std::string en = Tr(zh);
    EXPECT_EQ(FirstCjk(en), "") << where << ": \"" << zh << "\" has no English form";
  }
};

// The walk names each text field by hand, so a field newly added to a page definition is checked
// only once it gets a line here.
TEST_F(EnglishTextsTest, EveryPageText) {
  for (const PageDef& page : AllPageDefs()) {
    const std::string& p = page.class_name;
    for (const ControlDef& c : page.controls) {
      const std::string at = p + " control " + std::to_string(c.id);
      ExpectEnglish(c.label, at + " label");
      ExpectEnglish(c.text, at + " text");
      ExpectEnglish(c.hint, at + " hint");
      for (const std::string& item : c.items) ExpectEnglish(item, at + " item");
    }
    for (const GroupDef& group : page.groups) {
      ExpectEnglish(group.title, p + " group title");
      for (const auto& row : group.rows) {
        for (const Cell& cell : row) ExpectEnglish(cell.text, p + " cell");
      }
    }
    for (const CheckDef& check : page.checks) ExpectEnglish(check.message, p + " check");
    ExpectEnglish(page.mode.row_text, p + " row label");
    for (const ClickRule& rule : page.click_rules) ExpectEnglish(rule.set_text, p + " click text");
  }
  // This label is a constant outside the page definitions, so the loop does not reach it.
  ExpectEnglish(kMorningRowText, "morning row label");
}

TEST_F(EnglishTextsTest, ProductTreeIsEnglishAndUnambiguous) {
  std::set<std::string> labels;
  for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
    ExpectEnglish(entry.label, "tree label");
    ExpectEnglish(entry.title, "page title");
    // Two different Chinese labels may translate to the same English words, which would leave the
    // user two entries that look alike. The set refuses the second one, and insert reports that as
    // false. Titles may repeat.
    EXPECT_TRUE(labels.insert(Tr(entry.label)).second) << "two entries read " << Tr(entry.label);
  }
}

TEST_F(EnglishTextsTest, Messages) {
  for (const std::uint8_t status : {0x00, 0x01, 0xE1, 0x02, 0xE2, 0x55}) {
    // The braces widen the status to int, so that a failure prints its number and not a character.
    EXPECT_EQ(FirstCjk(WriteStatusOf(status).message), "") << int{status};
  }
  EXPECT_EQ(WriteStatusOf(0x00).message, "Written successfully!");
  EXPECT_EQ(FirstCjk(Tr(kMsgNoDevice)), "");
  // The entry 20 lies above the limit of 14.4, so a message must come back. Both limits are then
  // shown with two decimals, 10 as 10.00.
  const std::optional<std::string> range = RangeMessage(InputKind::kDecimal, 10, 14.4, "20");
  ASSERT_TRUE(range);
  EXPECT_EQ(*range, "The value must lie within 10.00-14.40");

  ControllerSimOptions sim;
  sim.type_code = 11;
  EXPECT_EQ(FirstCjk(ValidateSimOptions(sim).message), "");
  // Back to a type the tests below use as well, so that the factory code is what remains to
  // complain about.
  sim.type_code = 1;
  sim.factory_code = "12";
  EXPECT_EQ(FirstCjk(ValidateSimOptions(sim).message), "");

  test::TempDir dir("brantel-en");
  const auto file = dir.path() / "brantel.ini";
  // The unnamed stream is destroyed at the end of the statement, which writes and closes the file
  // before LoadSettings opens it.
  std::ofstream(file) << "start_code=12\nlang=fr\n";
  const Settings settings = LoadSettings(file);
  ASSERT_EQ(settings.warnings.size(), 2u);
  for (const std::string& warning : settings.warnings) EXPECT_EQ(FirstCjk(warning), "") << warning;
}

// Splits at CR LF only. The rest after the last break is added even when empty, so "a\r\n" gives
// "a" and "", and an empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Returns the numbers as they are written, without a sign: "10.00-14.40" gives "10.00" and
// "14.40". Comparing them as text also catches a changed count of decimals.
std::vector<std::string> Numbers(const std::string& line) {
  static const std::regex kNumber("[0-9]+(\\.[0-9]+)?");
  std::vector<std::string> numbers;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), kNumber);
       it != std::sregex_iterator(); ++it) {
    numbers.push_back(it->str());
  }
  return numbers;
}

// Whether `part` appears in `whole` in order (English lines may add numbers
// to their names, "Channel 1", where the Chinese spells them out).
bool InOrder(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  // Index of the next number of `part` still to be found. With {"12.0", "5"} against {"1", "12.0",
  // "5"} the 1 is passed over, then both match. An empty `part` is always in order.
  std::size_t at = 0;
  for (const std::string& number : whole) {
    if (at < part.size() && number == part[at]) ++at;
  }
  return at == part.size();
}

// The product named by detect and scan is the report's first line after its
// colon, in either language.
TEST_F(EnglishTextsTest, ProductNameOfEveryType) {
  for (int type = 1; type <= 10; ++type) {
    const std::string en = ReportProductName(type);
    EXPECT_FALSE(en.empty()) << type;
    EXPECT_EQ(FirstCjk(en), "") << type << ": " << en;
    // A colon left in the name would show that the label in front of it was not cut off.
    EXPECT_EQ(en.find(':'), std::string::npos) << type << ": " << en;
    SetLanguage(Language::kChinese);
    const std::string zh = ReportProductName(type);
    // Back to English before the checks, so that the next type starts in the right language.
    SetLanguage(Language::kEnglish);
    EXPECT_FALSE(zh.empty()) << type;
    // These bytes are U+FF1A, the full-width colon that Chinese text uses.
    EXPECT_EQ(zh.find("\xEF\xBC\x9A"), std::string::npos) << type << ": " << zh;
    EXPECT_NE(zh, en) << type;
  }
  EXPECT_EQ(ReportProductName(10), "Lithium boost RM-7748");
  SetLanguage(Language::kChinese);
  EXPECT_EQ(ReportProductName(10), "锂电升压RM-7748");
}

TEST_F(EnglishTextsTest, ReportsKeepLinesAndValues) {
  int reports = 0;
  for (int type = 1; type <= 10; ++type) {
    for (const bool lithium : {false, true}) {
      // Built once for each type and battery kind; every combination below patches its own copy,
      // so no byte carries over from the one before.
      FrameBuffer base{};
      BuildSimReadReply(DefaultSimBlock(type, lithium), 7, base);
      const bool layout_a = type <= 6;
      for (int mode = 0; mode <= (layout_a ? 4 : 2); ++mode) {
        for (int option = 0; option <= 2; ++option) {
          for (int sensor = 0; sensor <= 2; ++sensor) {
            // The second layout gets no sensor byte here, so further rounds would only repeat the
            // same report.
            if (!layout_a && sensor > 0) continue;
            FrameBuffer reply = base;
            std::uint8_t* record = reply.data() + kReplyRecordStart;
            record[layout_a ? record_a::kWorkMode : record_b::kWorkMode] =
                static_cast<std::uint8_t>(mode);
            record[layout_a ? record_a::kOptionByte : record_b::kOptionByte] =
                static_cast<std::uint8_t>(option);
            if (layout_a) {
              record[record_a::kSensorSelector] = static_cast<std::uint8_t>(sensor);
              for (std::size_t k = 0; k < record_a::kSegmentCount; ++k) {
                // Neighbouring segments get different codes, and the mode shifts them: in mode 3
                // they run 3, 4, 0 and so on.
                record[record_a::SegmentOffset(k) + record_a::kSegmentPowerCode] =
                    static_cast<std::uint8_t>((k + mode) % 5);
              }
            }
            SetLanguage(Language::kChinese);
            const std::string zh = BuildParamReport(reply);
            SetLanguage(Language::kEnglish);
            const std::string en = BuildParamReport(reply);
            const std::string at = "type " + std::to_string(type) + (lithium ? " lithium" : "") +
                                   " mode " + std::to_string(mode) + " option " +
                                   std::to_string(option) + " sensor " + std::to_string(sensor);
            // Two empty reports would agree in everything below, so an empty one must stop the
            // test.
            ASSERT_FALSE(zh.empty()) << at;
            EXPECT_EQ(FirstCjk(en), "") << at << "\n" << en;
            const std::vector<std::string> zh_lines = Lines(zh);
            const std::vector<std::string> en_lines = Lines(en);
            // Must stop on a difference, because the loop indexes both lists by the Chinese count.
            ASSERT_EQ(en_lines.size(), zh_lines.size()) << at << "\n" << zh << "\n" << en;
            for (std::size_t i = 0; i < zh_lines.size(); ++i) {
              EXPECT_EQ(en_lines[i].empty(), zh_lines[i].empty()) << at << " line " << i;
              EXPECT_TRUE(InOrder(Numbers(zh_lines[i]), Numbers(en_lines[i])))
                  << at << "\n"
                  << zh_lines[i] << "\n"
                  << en_lines[i];
            }
            ++reports;
          }
        }
      }
    }
  }
  // Guards against loops that run empty. Types 1 to 6 give 2 x 5 x 3 x 3 = 90 reports each and the
  // other four 2 x 3 x 3 = 18 each, 612 in all.
  EXPECT_GT(reports, 200);
}

}  // namespace
}  // namespace brantel
