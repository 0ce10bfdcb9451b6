#pragma once
// The window's pictures, built into the program as ready pixels (made at
// build time from the PNGs in res/), so showing them decodes nothing.
#include <QImage>
#include <cstdint>

namespace brantel {

struct EmbeddedImage {
  int width;
  int height;
  bool opaque;                  // no transparency: plain 32-bit RGB
  const std::uint32_t* pixels;  // rows top to bottom, 0xAARRGGBB, premultiplied
};

extern const EmbeddedImage kBannerImage;    // 960 x 52, Chinese
extern const EmbeddedImage kBannerEnImage;  // 960 x 52, English
extern const EmbeddedImage kIconImage;      // 64 x 64, with transparency

// A read-only image over the built-in pixels; no copy is made.
inline QImage ToQImage(const EmbeddedImage& image) {
  return QImage(reinterpret_cast<const uchar*>(image.pixels), image.width, image.height,
                static_cast<qsizetype>(image.width) * 4,
                image.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
}

}  // namespace brantel
