// Build-time tool: turns the window's PNG pictures into C++ arrays of
// pixels already in the form the window shows them (32-bit, premultiplied
// where a picture has transparency), so starting the window decodes nothing.
//
//   embed_images OUT.cpp NAME=PICTURE.png...
//
// Each NAME becomes `const EmbeddedImage NAME` (see gui/embedded_image.h).
#include <QImage>
#include <QString>
#include <cstdio>
#include <string>

namespace {

bool Embed(std::FILE* out, const std::string& name, const std::string& file) {
  QImage image(QString::fromStdString(file), "PNG");
  if (image.isNull()) {
    std::fprintf(stderr, "embed_images: cannot read %s\n", file.c_str());
    return false;
  }
  const bool opaque = !image.hasAlphaChannel();
  image =
      image.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  std::fprintf(out, "\nnamespace {\nconstexpr std::uint32_t %sPixels[] = {", name.c_str());
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      std::fprintf(out, "%s0x%08x,", x % 8 == 0 ? "\n    " : " ", line[x]);
    }
  }
  std::fprintf(out, "\n};\n}  // namespace\n");
  std::fprintf(out, "const EmbeddedImage %s = {%d, %d, %s, %sPixels};\n", name.c_str(),
               image.width(), image.height(), opaque ? "true" : "false", name.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: embed_images OUT.cpp NAME=PICTURE.png...\n");
    return 2;
  }
  const std::string out_path = argv[1];
  const std::string temp_path = out_path + ".tmp";
  std::FILE* out = std::fopen(temp_path.c_str(), "w");
  if (out == nullptr) {
    std::perror(temp_path.c_str());
    return 1;
  }
  std::fprintf(out,
               "// Made at build time by embed_images from the PNG pictures: do not edit.\n"
               "#include <cstdint>\n\n#include \"gui/embedded_image.h\"\n\n"
               "namespace brantel {\n");
  bool ok = true;
  for (int i = 2; i < argc && ok; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "embed_images: expected NAME=PICTURE.png, got %s\n", arg.c_str());
      ok = false;
      break;
    }
    ok = Embed(out, arg.substr(0, eq), arg.substr(eq + 1));
  }
  std::fprintf(out, "\n}  // namespace brantel\n");
  if (std::fclose(out) != 0) ok = false;
  if (!ok || std::rename(temp_path.c_str(), out_path.c_str()) != 0) {
    std::remove(temp_path.c_str());
    return 1;
  }
  return 0;
}
