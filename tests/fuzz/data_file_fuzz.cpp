// Any bytes as a page's data file load into the page (through the real
// store, below a private data root; the first byte picks the page) and
// collect back into a block that keeps the page's own type code.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pages/page_definition.h"
#include "pages/page_state.h"
#include "pages/param_store.h"

namespace {

namespace fs = std::filesystem;

fs::path& Root() {
  static fs::path root;
  return root;
}

void RemoveRoot() {
  std::error_code ec;
  fs::remove_all(Root(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "brantel-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  Root() = pattern;
  std::atexit(RemoveRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  brantel::ParamStore store(Root());
  const auto& defs = brantel::AllPageDefs();
  const brantel::PageDef& def = defs[data[0] % defs.size()];
  ++data;
  --size;
  {
    if (!store.EnsureFamily(def.family).ok) std::abort();
    const fs::path file = store.DataFile(def.family, def.type_code);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
      if (!out) std::abort();
    }
    brantel::PageState page(def, store);
    if (!page.LoadParams().ok) std::abort();
    if (page.block()[0] != def.type_code) std::abort();
    const brantel::CollectResult collected = page.CollectParams(/*save=*/false);
    if (collected.outcome == brantel::CollectResult::Outcome::kSaveFailed) std::abort();
    if (page.block()[0] != def.type_code) std::abort();
  }
  return 0;
}
