// The commissioning log's Windows side: the log in the user's local
// application data unless a data folder was chosen, the file created with
// an owner-only security descriptor and never reached through a reparse
// point, SHA-256 and random bits from the system (BCrypt).
#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

#include "commissioning/about.h"
#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_system.h"
#include "commissioning/log/log_system_win.h"
#include "i18n/tr.h"
#include "platform/locations.h"
#include "platform/win_text.h"

namespace brantel {

namespace fs = std::filesystem;

fs::path CommissionLogFolder(const fs::path& data_root) {
  // The default data root (C:\, kept for the page files of earlier
  // installations) is not writable for a per-user installation: the log
  // goes to the user's own local folder then. A data folder the user chose
  // keeps its log beside the data, as on other systems.
  const std::wstring root = data_root.lexically_normal().native();
  const std::wstring platform = PlatformDataRoot().lexically_normal().native();
  if (CompareStringOrdinal(root.c_str(), static_cast<int>(root.size()), platform.c_str(),
                           static_cast<int>(platform.size()), TRUE) == CSTR_EQUAL) {
    return UserStateBase() / L"brantel";
  }
  return data_root;
}

void AddLogLibraries(std::vector<LibraryNotice>* libraries) {
  libraries->push_back({"SQLite", sqlite3_libversion(), Tr("公有领域")});
}

}  // namespace brantel

namespace brantel::log_system {

bool Sha256(const std::string& data, Sha256Digest* digest) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    return false;
  bool ok = false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Since Windows 7 the provider keeps the hash object itself.
  if (BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    ok = true;
    const auto* bytes = reinterpret_cast<const UCHAR*>(data.data());
    std::size_t done = 0;
    while (ok && done < data.size()) {
      const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(data.size() - done, 1u << 30));
      ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<UCHAR*>(bytes + done), chunk, 0));
      done += chunk;
    }
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest->data(),
                                               static_cast<ULONG>(digest->size()), 0));
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}


namespace {

// Closes a handle when the scope ends.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

class HeldFile : public FileHold {
 public:
  explicit HeldFile(HANDLE h) : handle_(h) {}

 private:
  Handle handle_;
};

// A security descriptor that lets this user, and nobody else, use a file:
// the user as owner and one access-allowed entry for the user; the DACL is
// protected, so no entry of the folder is inherited.
class OwnerOnlyDescriptor {
 public:
  // "" when it is ready, else the system's reason.
  std::string Build() {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token))
      return WindowsErrorText(GetLastError());
    Handle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return WindowsErrorText(GetLastError());
    user_.assign(size / sizeof(DWORD) + 1, 0);
    if (!GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size))
      return WindowsErrorText(GetLastError());
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.assign(acl_size / sizeof(DWORD) + 1, 0);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return WindowsErrorText(GetLastError());
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return "";
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  SECURITY_DESCRIPTOR* descriptor() { return &descriptor_; }

 private:
  std::vector<DWORD> user_;  // TOKEN_USER, DWORD-aligned
  std::vector<DWORD> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// Creates `file` with the descriptor when it does not exist yet; an existing
// file (or link) is left alone.
DWORD CreateIfMissing(const fs::path& file, OwnerOnlyDescriptor& owner_only) {
  const HANDLE made = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  owner_only.attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (made == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : code;
  }
  CloseHandle(made);
  return ERROR_SUCCESS;
}

}  // namespace

std::string OwnerOnlyDescriptorText() {
  OwnerOnlyDescriptor owner_only;
  if (!owner_only.Build().empty()) return "";
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          owner_only.descriptor(), SDDL_REVISION_1,
          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return "";
  }
  std::string result = Utf8FromWide(text);
  LocalFree(text);
  return result;
}

std::string HostName() {
  wchar_t name[256] = {};
  DWORD size = 255;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
  return Utf8FromWide(std::wstring_view(name, size));
}

std::string UserName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size == 0) return "";
  return Utf8FromWide(name);  // size counts the terminating null
}

bool RandomBytes(std::uint8_t* bytes, std::size_t size) {
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string PrepareLogFile(const fs::path& file, const std::string& link_reason,
                           std::unique_ptr<FileHold>* hold) {
  hold->reset();
  if (IsLink(file)) return link_reason;
  OwnerOnlyDescriptor owner_only;
  if (std::string error = owner_only.Build(); !error.empty()) return error;
  // SQLite's Windows files take the folder's inherited permissions, so the
  // log and its write-ahead and shared-memory files are made here first,
  // each owner-only; SQLite uses them as they are.
  for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) {
    const fs::path each = fs::path(file.native() + suffix);
    if (const DWORD code = CreateIfMissing(each, owner_only); code != ERROR_SUCCESS)
      return WindowsErrorText(code);
  }
  // Held open without delete sharing while SQLite opens it, so the file
  // checked here cannot be swapped for a link meanwhile.
  const HANDLE raw = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return WindowsErrorText(GetLastError());
  auto held = std::make_unique<HeldFile>(raw);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(raw, &info)) return WindowsErrorText(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return link_reason;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Tr("不是普通文件");
  *hold = std::move(held);
  return "";
}

bool IsLink(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsDiskFull(int system_error) {
  // ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers leave out.
  constexpr DWORD kDiskQuotaExceeded = 1295;
  const auto code = static_cast<DWORD>(system_error);
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == kDiskQuotaExceeded;
}

std::string SystemErrorText(int system_error) {
  return WindowsErrorText(static_cast<unsigned long>(system_error));
}

}  // namespace brantel::log_system
