// Device names the same on every platform: natural order, COM names and the
// adapter description.
#include <cctype>
#include <string>

#include "link/port_list.h"

namespace brantel {
namespace {

std::size_t DigitRunEnd(const std::string& s, std::size_t i) {
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// -1, 0 or 1 for the digit runs a[ai, aend) and b[bi, bend) compared by value.
int CompareNumbers(const std::string& a, std::size_t ai, std::size_t aend, const std::string& b,
                   std::size_t bi, std::size_t bend) {
  while (ai + 1 < aend && a[ai] == '0') ++ai;  // leading zeros do not count
  while (bi + 1 < bend && b[bi] == '0') ++bi;
  if (aend - ai != bend - bi) return aend - ai < bend - bi ? -1 : 1;
  const int cmp = a.compare(ai, aend - ai, b, bi, bend - bi);
  return cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool a_digit = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool b_digit = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (a_digit && b_digit) {
      const std::size_t a_end = DigitRunEnd(a, i);
      const std::size_t b_end = DigitRunEnd(b, j);
      const int cmp = CompareNumbers(a, i, a_end, b, j, b_end);
      if (cmp != 0) return cmp < 0;
      i = a_end;
      j = b_end;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();  // the shorter rest comes first
  // Equal by value ("tty01" and "tty1"): plain order keeps the ordering strict.
  return a < b;
}

std::string DeviceInfo::Adapter() const {
  std::string text = usb_id;
  for (const std::string* part : {&manufacturer, &product}) {
    if (part->empty()) continue;
    if (!text.empty()) text += ' ';
    text += *part;
  }
  return text;
}

int ComPortNumber(const std::string& name) {
  std::size_t i = 0;
  if (name.rfind("\\\\.\\", 0) == 0) i = 4;  // the device namespace, \\.\COMn
  if (name.size() < i + 4) return 0;
  for (std::size_t k = 0; k < 3; ++k) {
    if (std::toupper(static_cast<unsigned char>(name[i + k])) != "COM"[k]) return 0;
  }
  i += 3;
  if (name[i] == '0') return 0;  // no leading zeros: COM07 is no COM name
  int number = 0;
  for (; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + (name[i] - '0');
    if (number > kMaxPorts) return 0;
  }
  return number;
}

}  // namespace brantel
