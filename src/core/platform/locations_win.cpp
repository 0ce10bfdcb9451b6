#include "platform/locations.h"

#include <windows.h>

#include <string>

namespace brantel {
namespace {

namespace fs = std::filesystem;

// An environment variable read as UTF-16, so that a user name with Chinese
// characters survives; "" when unset.
std::wstring EnvWide(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, value.data(), size);
  if (got == 0 || got >= size) return {};
  value.resize(got);
  return value;
}

// Only an absolute directory counts ("X:\..." or "\\server\..."); otherwise
// the profile directory stands in.
fs::path ProfileDir(const wchar_t* variable, const wchar_t* below_profile) {
  const fs::path dir(EnvWide(variable));
  if (!dir.empty() && dir.is_absolute()) return dir;
  const fs::path profile(EnvWide(L"USERPROFILE"));
  if (!profile.empty() && profile.is_absolute()) return profile / below_profile;
  return fs::path(L"C:\\") / below_profile;
}

}  // namespace

fs::path UserConfigBase() { return ProfileDir(L"APPDATA", L"AppData\\Roaming"); }

fs::path UserStateBase() { return ProfileDir(L"LOCALAPPDATA", L"AppData\\Local"); }

fs::path PlatformDataRoot() { return fs::path(L"C:\\"); }

}  // namespace brantel
