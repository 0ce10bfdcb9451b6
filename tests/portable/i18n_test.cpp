// The catalogue reader, the language choice and the message formatting.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "i18n/mo_catalog.h"
#include "i18n/tr.h"
#include "i18n/ui_language.h"

namespace brantel {
namespace {

// A catalogue in the .mo layout: header, originals table, translations
// table, then the strings, each followed by a NUL byte.
std::string MakeMo(const std::vector<std::pair<std::string, std::string>>& entries,
                   bool big_endian = false) {
  // Entries are written in the order given and are not sorted here, so a caller who needs sorted
  // originals must pass them that way.
  std::string out;
  // Appends one 32-bit word in the chosen byte order: 0x950412de becomes DE 12 04 95, or 95 04 12
  // DE when big-endian.
  auto word = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_endian ? 24 - 8 * i : 8 * i;
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  };
  const auto n = static_cast<std::uint32_t>(entries.size());
  // The header is seven words of four bytes, so the first table starts at 28. Each table entry
  // takes eight bytes, a length and an offset; with one entry the translations table is at 36 and
  // the strings begin at 44.
  const std::uint32_t originals = 28;
  const std::uint32_t translations = originals + 8 * n;
  std::uint32_t strings = translations + 8 * n;
  // The magic number goes through the same byte order as the other words, which is how a reader
  // can tell the two orders apart.
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  // The last two header words describe the optional hash table; zeros mean there is none.
  word(0);
  word(0);
  std::string blob;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ids, strs;
  for (const auto& [id, str] : entries) {
    // The offset counts from the start of the catalogue and has to be taken before the string is
    // appended. The length leaves out the terminating NUL.
    ids.push_back(
        {static_cast<std::uint32_t>(id.size()), strings + static_cast<std::uint32_t>(blob.size())});
    blob += id + '\0';
  }
  // The translations follow after all the originals in the same blob. Both loops keep the entry
  // order, so equal positions in the two tables belong together.
  for (const auto& [id, str] : entries) {
    strs.push_back({static_cast<std::uint32_t>(str.size()),
                    strings + static_cast<std::uint32_t>(blob.size())});
    blob += str + '\0';
  }
  // The comma operator keeps both calls inside the loop and runs them left to right, length before
  // offset.
  for (const auto& [length, offset] : ids) word(length), word(offset);
  for (const auto& [length, offset] : strs) word(length), word(offset);
  return out + blob;
}

TEST(MoCatalogTest, ReadsBothByteOrders) {
  for (const bool big_endian : {false, true}) {
    const std::string data = MakeMo({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                     {"写入成功!", "Written successfully!"},
                                     {"未译", ""}},
                                    big_endian);
    MoCatalog catalog;
    const Status parsed = catalog.Parse(data);
    ASSERT_TRUE(parsed) << parsed.message;
    EXPECT_EQ(catalog.size(), 1u) << "header and untranslated entries are left out";
    ASSERT_NE(catalog.Find("写入成功!"), nullptr);
    EXPECT_STREQ(catalog.Find("写入成功!"), "Written successfully!");
    EXPECT_EQ(catalog.Find("未译"), nullptr);
    // The same text without its exclamation mark must not match, so a lookup by prefix would fail
    // here.
    EXPECT_EQ(catalog.Find("写入成功"), nullptr);
  }
}

TEST(MoCatalogTest, RefusesMalformedCatalogues) {
  // These 48 bytes are the base for the damage below: header at 0, msgid entry at 28, msgstr entry
  // at 36, then "a" at 44 and "b" at 46, each with its NUL. The words are little-endian, so the
  // byte at a word's own position is its lowest.
  const std::string good = MakeMo({{"a", "b"}});
  struct Case {
    const char* what;
    std::string data;
  };
  std::string bad_magic = good;
  bad_magic[0] = 0;
  std::string bad_revision = good;
  bad_revision[6] = 1;  // major revision 1
  std::string offset_outside = good;
  // Changes the offset from 44 to 240, well behind the 48 bytes there are.
  offset_outside[28 + 4] = static_cast<char>(0xF0);  // first msgid offset far beyond the end
  std::string length_outside = good;
  // Changes the length from 1 to 127, so the string at 46 would run past the end.
  length_outside[36] = static_cast<char>(0x7F);  // first msgstr length beyond the end
  std::string no_nul = good;
  no_nul.back() = 'x';  // the last string loses its terminating NUL
  std::string huge_count = good;
  // Byte 11 is the highest byte of the count, which becomes 0x7F000001. Eight times that no longer
  // fits in 32 bits, so a table size computed in that width would wrap.
  huge_count[11] = 0x7F;
  // Twenty bytes end inside the 28-byte header, and forty end halfway through the only translation
  // entry.
  const Case cases[] = {
      {"empty", ""},
      {"shorter than the header", good.substr(0, 20)},
      {"bad magic", bad_magic},
      {"unknown revision", bad_revision},
      {"string offset outside", offset_outside},
      {"string length outside", length_outside},
      {"string without NUL", no_nul},
      {"count beyond the data", huge_count},
      {"tables cut off", good.substr(0, 40)},
  };
  for (const Case& c : cases) {
    MoCatalog catalog;
    const Status parsed = catalog.Parse(c.data);
    EXPECT_FALSE(parsed) << c.what;
    EXPECT_FALSE(parsed.message.empty()) << c.what;
    EXPECT_EQ(catalog.size(), 0u) << c.what;
  }
}

// The first variable that is set and not empty decides alone. A value that is not English ends the
// search with Chinese: LC_ALL=C wins over LANG=en_US.UTF-8.
TEST(LanguageTest, LocaleVariablesInOrder) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    Language expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Language::kChinese},
      {nullptr, nullptr, "en_US.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "en", Language::kEnglish},
      {nullptr, nullptr, "zh_CN.UTF-8", Language::kChinese},
      {nullptr, nullptr, "C.UTF-8", Language::kChinese},
      {nullptr, nullptr, "de_DE.UTF-8", Language::kChinese},
      {"", "", "en_GB.UTF-8", Language::kEnglish},  // empty values do not count
      {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
      {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", Language::kChinese},
      {"zh_CN.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", Language::kChinese},
      {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
      {"C", nullptr, "en_US.UTF-8", Language::kChinese},
  };
  for (const Case& c : cases) {
    // Unset variables are shown as "-" because streaming a null character pointer is undefined.
    EXPECT_EQ(LanguageFromLocale(c.lc_all, c.lc_messages, c.lang), c.expected)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// The low ten bits of a Windows language id name the language and the bits above them the region.
// The three English ids therefore share 0x09 at the end.
TEST(LanguageTest, WindowsUiLanguage) {
  const struct {
    unsigned lang_id;
    Language expected;
  } cases[] = {
      {0x0409, Language::kEnglish},  // en-US
      {0x0809, Language::kEnglish},  // en-GB
      {0x1009, Language::kEnglish},  // en-CA
      {0x0804, Language::kChinese},  // zh-CN
      {0x0404, Language::kChinese},  // zh-TW
      {0x0407, Language::kChinese},  // de-DE: Chinese unless English
      {0x0411, Language::kChinese},  // ja-JP
      {0x0000, Language::kChinese},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageFromLangId(c.lang_id), c.expected) << std::hex << c.lang_id;
  }
}

// Finding and parsing are separate steps: FindLangArgument hands back the text of the value, and
// ParseLanguage accepts just the exact lower-case names.
TEST(LanguageTest, LangArgument) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(FindLangArgument(Args{}), std::nullopt);
  EXPECT_EQ(FindLangArgument(Args{"models", "--lang", "en"}), "en");
  EXPECT_EQ(FindLangArgument(Args{"--lang=zh", "models"}), "zh");
  EXPECT_EQ(FindLangArgument(Args{"--lang=zh", "--lang", "en"}), "en") << "the last one counts";
  EXPECT_EQ(FindLangArgument(Args{"--lang"}), std::nullopt) << "no value";
  EXPECT_EQ(FindLangArgument(Args{"write", "--", "--lang=en"}), std::nullopt) << "after --";
  EXPECT_EQ(ParseLanguage("en"), Language::kEnglish);
  EXPECT_EQ(ParseLanguage("zh"), Language::kChinese);
  EXPECT_EQ(ParseLanguage("EN"), std::nullopt);
  EXPECT_EQ(ParseLanguage(""), std::nullopt);
}

TEST(FormatTest, Placeholders) {
  struct Case {
    const char* pattern;
    std::vector<std::string> args;
    const char* expected;
  };
  // Numbered placeholders count from 1. An unsupported one such as %d uses up no argument, so the
  // x still goes to the %s after it.
  const Case cases[] = {
      {"选项 %s 缺少值", {"--port"}, "选项 --port 缺少值"},
      {"%s-%s", {"1", "2"}, "1-2"},
      {"%2$s before %1$s", {"a", "b"}, "b before a"},
      {"100%% of %s", {"x"}, "100% of x"},
      {"功率0%\r\n", {}, "功率0%\r\n"},  // a lone % stays
      {"%d stays, %s goes", {"x"}, "%d stays, x goes"},
      {"%s and %s", {"only"}, "only and "},  // a missing argument gives nothing
      {"%3$s", {"a"}, ""},
      {"end %", {}, "end %"},
  };
  for (const Case& c : cases) {
    // The views refer to the strings in c.args, which live as long as the table.
    std::vector<std::string_view> views(c.args.begin(), c.args.end());
    std::string out;
    // A braced list has a fixed length in the source, so each argument count needs its own call.
    // The default branch passes two; a case with three arguments would need another branch.
    switch (views.size()) {
      case 0:
        out = Format(c.pattern, {});
        break;
      case 1:
        out = Format(c.pattern, {views[0]});
        break;
      default:
        out = Format(c.pattern, {views[0], views[1]});
        break;
    }
    EXPECT_EQ(out, c.expected) << c.pattern;
  }
}

class TrTest : public ::testing::Test {
 protected:
  // The language outlasts a single test, so it is put back here. The destructor also runs when an
  // ASSERT has left the test body early.
  ~TrTest() override { SetLanguage(Language::kChinese); }
};

TEST_F(TrTest, ChineseIsTheSourceTextItself) {
  SetLanguage(Language::kChinese);
  const char* text = "写入成功!";
  // Both sides are character pointers, so EXPECT_EQ compares addresses, not text. The std::string
  // form below is compared by content.
  EXPECT_EQ(Tr(text), text) << "the very same pointer: byte-exact by construction";
  EXPECT_EQ(Tr(std::string("厂方编码配置")), "厂方编码配置");
  EXPECT_STREQ(ToEnglish("写入成功!"), "Written successfully!") << "whatever the language";
}

TEST_F(TrTest, EnglishComesFromTheBuiltInCatalogue) {
  // Texts without a translation come back unchanged, so an unreadable catalogue would otherwise
  // show up as a string of puzzling mismatches below.
  ASSERT_GT(EnglishCatalogSize(), 100u) << "the built-in catalogue could not be read";
  SetLanguage(Language::kEnglish);
  EXPECT_STREQ(Tr("写入成功!"), "Written successfully!");
  EXPECT_EQ(Tr(std::string("未连接上设备!")), "No device connected!");
  const char* unknown = "没有这条";
  EXPECT_EQ(Tr(unknown), unknown) << "a text without translation stays as it is";
  // The empty msgid belongs to the catalogue header in a .mo file, so an empty text must not bring
  // back the header's contents.
  EXPECT_STREQ(Tr(""), "");
}

}  // namespace
}  // namespace brantel
