// Any text given as a settings profile is either refused with a message or
// parsed into a profile that a fresh page either takes or refuses, without
// crashing; a taken profile saves back to text that parses again. The same
// input, read as a reply buffer, gives a structured read-back for type codes
// 1..10 and none otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commissioning/profile.h"
#include "controller/readback.h"
#include "pages/page_state.h"
#include "pages/param_store.h"
#include "report/reply_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  brantel::Profile profile;
  const brantel::Status parsed = brantel::ParseProfile(text, "fuzz.json", &profile);
  if (!parsed.ok && parsed.message.rfind("fuzz.json: ", 0) != 0) std::abort();
  if (parsed.ok) {
    const brantel::PageDef* def = brantel::FindPageDef(profile.page_class);
    if (def == nullptr) std::abort();
    // The page only shows blocks here; its store is never touched.
    brantel::ParamStore store{std::filesystem::path()};
    brantel::PageState page(*def, store);
    page.ShowBlock(brantel::ParamBlock{});
    if (brantel::ApplyProfile(page, profile, "fuzz.json").ok) {
      brantel::Profile again;
      if (!brantel::ParseProfile(brantel::ProfileText(page, profile.model), "again", &again).ok) {
        std::abort();
      }
    }
  }

  brantel::FrameBuffer reply{};
  for (std::size_t i = 0; i < size && i < reply.size(); ++i) reply[i] = data[i];
  const auto read_back = brantel::BuildReadBack(reply);
  const int type = reply[brantel::kReplyRecordStart];
  if (read_back.has_value() != (type >= 1 && type <= 10)) std::abort();
  if (read_back) {
    (void)brantel::ReadBackJson(*read_back);
    (void)brantel::ReadBackKeyValues(*read_back);
  }
  return 0;
}
