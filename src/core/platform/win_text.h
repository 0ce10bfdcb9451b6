// UTF-8 <-> UTF-16 conversions and OS error texts for the Windows sources.
#ifndef BRANTEL_PLATFORM_WIN_TEXT_H_
#define BRANTEL_PLATFORM_WIN_TEXT_H_

#include <string>
#include <string_view>

namespace brantel {

// Invalid sequences become U+FFFD rather than failing the whole text.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The system's message for a GetLastError() code, in UTF-8, with the code.
std::string WindowsErrorText(unsigned long code);

}  // namespace brantel

#endif  // BRANTEL_PLATFORM_WIN_TEXT_H_
