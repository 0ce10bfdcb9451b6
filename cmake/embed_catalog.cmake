# Writes the bytes of INPUT (a compiled .mo catalogue) as a C++ array into
# OUTPUT, with the function that hands them to the core's catalogue reader.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from po/en.po at build time; do not edit.\n"
  "#include \"i18n/embedded_catalog.h\"\n\n"
  "namespace brantel {\nnamespace {\n"
  "alignas(4) const unsigned char kCatalog[] = {\n${bytes}\n0};\n"
  "}  // namespace\n\n"
  "std::string_view EmbeddedEnglishCatalog() {\n"
  "  return std::string_view(reinterpret_cast<const char*>(kCatalog), sizeof kCatalog - 1);\n"
  "}\n\n}  // namespace brantel\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
