// The layout check of a page in the window: inside the 455 x 440 page
// area, every text shown whole, no two controls on the same pixels. Used for
// the pages in either language.
#ifndef BRANTEL_TESTS_GUI_PAGE_LAYOUT_H_
#define BRANTEL_TESTS_GUI_PAGE_LAYOUT_H_

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QtTest>
#include <utility>
#include <vector>

#include "gui/page_view.h"

namespace brantel::testing {

// The thirteen pages, each with a label that shows it.
inline const std::vector<std::pair<const char*, const char*>>& PageLabels() {
  static const std::vector<std::pair<const char*, const char*>> pages = {
      {"UserDlg_QS_DanLu", "通用防水型单路"},
      {"UserDlg_QS_ShuangLu", "通用防水型双路"},
      {"UserDlg_QS_ShiDianHuBu", "市电互补通用型"},
      {"UserDlg_QS_JiangYa", "控制恒流一体机(降压型)"},
      {"UserDlg_QS_ShengYa", "控制恒流一体机(升压型)"},
      {"UserDlg_LD_DanLu", "锂电通用防水型单路"},
      {"UserDlg_LD_JiangYa", "锂电恒流一体机(降压型)"},
      {"UserDlg_LD_ShengYa", "KT-4810"},
      {"UserDlg_LD_ShengYaShiDianHuBu", "市电互补恒流一体机"},
      {"UserDlg_LD_ShengYaDiYa", "R M-7741"},
      {"UserDlg_LD_ShengYaRM", "R M-7748"},
      {"UserDlg_MPPT_ShengYa", "MPPT恒流一体机(升压型)"},
      {"UserDlg_MPPT_ShengYaDiWen", "低温锂电恒流一体(升压型)"},
  };
  return pages;
}

inline bool IsLeaf(QWidget* w) {
  if (qobject_cast<QLineEdit*>(w) != nullptr) {
    return qobject_cast<QComboBox*>(w->parentWidget()) == nullptr;
  }
  return qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QComboBox*>(w) != nullptr ||
         qobject_cast<QCheckBox*>(w) != nullptr;
}

// Inside the 455 x 440 page area, no text cut short, no two controls on the
// same pixels (hidden controls keep their places and count too).
inline void CheckLayout(brantel::QtPageView* view) {
  QCOMPARE(view->size(), QSize(455, 440));
  // The layout gets all the room it asks for, so nothing is squeezed.
  const QSize needed = view->layout()->minimumSize();
  QVERIFY2(needed.height() <= 440 && needed.width() <= 455,
           qPrintable(QString("%1x%2").arg(needed.width()).arg(needed.height())));
  struct Placed {
    QWidget* widget;
    QRect rect;
  };
  std::vector<Placed> placed;
  for (QWidget* w : view->findChildren<QWidget*>()) {
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
      QVERIFY2(view->rect().contains(QRect(group->mapTo(view, QPoint()), group->size())),
               qPrintable(group->title()));
      QVERIFY2(group->minimumSizeHint().width() <= group->width(), qPrintable(group->title()));
      continue;
    }
    if (!IsLeaf(w)) continue;
    const QRect rect(w->mapTo(view, QPoint()), w->size());
    const QString name =
        w->objectName().isEmpty() ? w->property("text").toString() : w->objectName();
    QVERIFY2(view->rect().contains(rect), qPrintable(name));
    if (qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QCheckBox*>(w) != nullptr) {
      QVERIFY2(w->sizeHint().width() <= w->width(), qPrintable(name));
      // The text's line fits; the style's focus margins may be tighter.
      QVERIFY2(QFontMetrics(w->font()).height() <= w->height(), qPrintable(name));
    }
    placed.push_back({w, rect});
  }
  QVERIFY(placed.size() >= 10);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      const bool overlap = placed[i].rect.intersects(placed[j].rect);
      if (overlap) {
        qWarning() << placed[i].widget << placed[i].rect << placed[j].widget << placed[j].rect;
      }
      QVERIFY(!overlap);
    }
  }
}

}  // namespace brantel::testing

#endif  // BRANTEL_TESTS_GUI_PAGE_LAYOUT_H_
