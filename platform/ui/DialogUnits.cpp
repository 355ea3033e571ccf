#include "platform/ui/DialogUnits.h"

#include <QFontMetrics>

namespace ui {
namespace {

// a * b / c rounded half away from zero, without overflow for any int arguments.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

QFont DialogFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

DialogBaseUnits DialogBaseUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width52 =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return DialogBaseUnits((width52 / 26 + 1) / 2, metrics.height());
}

int DialogBaseUnits::X(int dlu) const { return MulDiv(dlu, m_cx, 4); }
int DialogBaseUnits::Y(int dlu) const { return MulDiv(dlu, m_cy, 8); }

QRect DialogBaseUnits::MapDialogRect(int x, int y, int cx, int cy) const {
  // Both corners are mapped, as the system does, so that adjacent controls meet exactly.
  const int left = X(x);
  const int top = Y(y);
  return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
}

QSize DialogBaseUnits::MapDialogSize(int cx, int cy) const { return QSize(X(cx), Y(cy)); }

}  // namespace ui
