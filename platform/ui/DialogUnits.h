// Dialog units: the coordinates of a dialog template, relative to the dialog's font.
//
// A horizontal unit is a quarter of the font's average character width, a vertical one an eighth
// of its height, so a template keeps its proportions whatever font and resolution the screen has.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace ui {

// The font of every dialog: the system's sans-serif at 8 points, standing in for the
// "MS Sans Serif" 8 pt that the templates name.
QFont DialogFont();

class DialogBaseUnits {
 public:
  // Measured as the system measures a dialog font: the average width of the 52 Latin letters,
  // rounded, and the font's full height.
  static DialogBaseUnits ForFont(const QFont& font);
  DialogBaseUnits(int cx, int cy) : m_cx(cx), m_cy(cy) {}

  int cx() const { return m_cx; }
  int cy() const { return m_cy; }

  // dlu * cx / 4 and dlu * cy / 8, rounded to the nearest pixel.
  int X(int dlu) const;
  int Y(int dlu) const;
  QRect MapDialogRect(int x, int y, int cx, int cy) const;
  QSize MapDialogSize(int cx, int cy) const;

 private:
  int m_cx;
  int m_cy;
};

}  // namespace ui
