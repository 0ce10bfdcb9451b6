// Draws the window's banner (960 x 52, 24-bit) and icon into src/gui/res/.
// Run once by scripts/make_res; the PNGs are committed, so builds never
// depend on this program or on the fonts it uses.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <cstdio>

namespace {

QFont TitleFont(int pixel_size, bool bold) {
  QFont font;
  font.setFamilies({"Noto Sans CJK SC", "WenQuanYi Zen Hei", "DejaVu Sans"});
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

// A small sun over a street lamp, the picture of the icon and of the banner.
void DrawEmblem(QPainter& p, const QRectF& box) {
  const double s = box.width() / 64.0;
  p.save();
  p.translate(box.topLeft());
  p.scale(s, s);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(49, 106, 197));
  p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
  // Sun with rays.
  const QPointF sun(44, 19);
  p.setBrush(QColor(255, 204, 51));
  p.drawEllipse(sun, 8, 8);
  p.setPen(QPen(QColor(255, 204, 51), 2.5, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    p.drawLine(QPointF(sun.x() + 11 * std::cos(a), sun.y() + 11 * std::sin(a)),
               QPointF(sun.x() + 15 * std::cos(a), sun.y() + 15 * std::sin(a)));
  }
  // Lamp post with its head and light cone.
  p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath post;
  post.moveTo(16, 58);
  post.lineTo(16, 20);
  post.quadTo(16, 13, 23, 13);
  post.lineTo(28, 13);
  p.drawPath(post);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(24, 11, 12, 6), 2, 2);
  p.setBrush(QColor(255, 240, 170, 150));
  QPolygonF cone;
  cone << QPointF(26, 17) << QPointF(34, 17) << QPointF(42, 44) << QPointF(18, 44);
  p.drawPolygon(cone);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(10, 56, 12, 3));
  p.restore();
}

bool MakeBanner(const QString& path, const QString& subtitle) {
  QImage image(960, 52, QImage::Format_RGB888);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient band(0, 0, 0, 52);
  band.setColorAt(0, QColor(236, 236, 236));
  band.setColorAt(1, QColor(214, 214, 214));
  p.fillRect(image.rect(), band);
  p.fillRect(QRect(0, 50, 960, 2), QColor(178, 34, 34));
  DrawEmblem(p, QRectF(10, 5, 40, 40));
  p.setPen(QColor(40, 40, 40));
  p.setFont(TitleFont(26, true));
  p.drawText(QRect(62, 0, 300, 50), Qt::AlignLeft | Qt::AlignVCenter, "Brantel");
  p.setPen(QColor(90, 90, 90));
  p.setFont(TitleFont(15, false));
  p.drawText(QRect(180, 0, 600, 52), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
  p.end();
  return image.save(path, "PNG");
}

bool MakeIcon(const QString& path) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  DrawEmblem(p, QRectF(0, 0, 64, 64));
  p.end();
  return image.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("src/res");
  // The Chinese banner, and the one the English window shows.
  if (!MakeBanner(dir + "/banner.png", QString::fromUtf8("太阳能路灯控制器 参数配置  user v2018.7")) ||
      !MakeBanner(dir + "/banner_en.png",
                  "Solar street light controller  Parameter setup  user v2018.7") ||
      !MakeIcon(dir + "/icon.png")) {
    std::fprintf(stderr, "make_res: cannot write the images into %s\n", qPrintable(dir));
    return 1;
  }
  return 0;
}
