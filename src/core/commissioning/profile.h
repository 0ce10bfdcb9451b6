// Settings profiles: one page's settings in a small JSON text file that
// people read, diff and keep with a project.
//
//   {
//     "format": "brantel-profile",
//     "version": 1,
//     "page": "UserDlg_LD_ShengYa",      // page class
//     "model": "KT-4810",                // tree label (optional)
//     "type_code": 6,
//     "settings": {                      // control name -> value as the page shows it
//       "work_mode": "光控+时控",
//       "lamp_on_voltage": "5.00",
//       "energy_saving": "1"
//     },
//     "plan": { "lat": 31.2, "led_volts": 36, "battery_ah": 40 }   // optional
//   }
//
// Comments (// and /* */) are allowed when reading. Settings are applied in
// file order exactly as typing into the page (see assignments.h); a profile
// may leave settings out, which then keep the page's values. The optional
// "plan" object holds the night plan's site, lamp and battery (plan_inputs.h
// names its keys; numbers, texts, or an array of one number per channel);
// only the plan reads it.
#ifndef BRANTEL_COMMISSIONING_PROFILE_H_
#define BRANTEL_COMMISSIONING_PROFILE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "pages/page_state.h"
#include "plan/plan_inputs.h"

namespace brantel {

inline constexpr const char* kProfileFormat = "brantel-profile";
inline constexpr int kProfileVersion = 1;
// Profiles are a few kilobytes; anything far larger is not one.
inline constexpr std::size_t kMaxProfileBytes = 256 * 1024;

struct Profile {
  std::string page_class;  // "UserDlg_LD_ShengYa"
  std::string model;       // tree label; always set after parsing
  std::uint8_t type_code = 0;
  std::vector<std::pair<std::string, std::string>> settings;  // in file order
  PlanInputs plan;  // the optional "plan" object
};

// Parses and checks a profile: format and version, a known page class, a type
// code and label that belong to it, string (or whole-number, or true/false)
// values, no repeated key. Every message begins with `file_name`. Unknown
// setting names are reported by ApplyProfile, which knows the page.
// The profile file name a user typed, with ".json" added when the name has
// no extension (the open dialog lists *.json only).
std::filesystem::path WithProfileExtension(const std::filesystem::path& path);

Status ParseProfile(const std::string& text, const std::string& file_name, Profile* profile);
// Reads (a regular file of at most kMaxProfileBytes) and parses.
Status LoadProfileFile(const std::filesystem::path& path, Profile* profile);

// The profile text of a page as it shows now: every control but the labels,
// in page order; drop-downs by their item text. `model` is the tree label to
// record; empty: the first product entry that shows the page.
std::string ProfileText(const PageState& page, const std::string& model);
// ProfileText written atomically to `path` (never through a symbolic link).
Status SaveProfile(const PageState& page, const std::string& model,
                   const std::filesystem::path& path);

// Checks every setting of the profile, then every override ("KEY", "VALUE"),
// against `page` (which must be the profile's page), and applies them all in
// that order, or nothing: a refusal names the file, the key and the page's
// range message.
Status ApplyProfile(PageState& page, const Profile& profile, const std::string& file_name,
                    const std::vector<std::pair<std::string, std::string>>& overrides = {});

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_PROFILE_H_
