// The program's images: icon 128 (32 and 16 pixels) and bitmap 132 (48 pixels).
// Needs a QGuiApplication.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace res {

// Icon 128, the program icon, in both sizes.
QIcon ProgramIcon();
// A bitmap or icon resource by identifier (IDB_STOP, IDR_MAINFRAME at 32 px); null if unknown.
QPixmap LoadImage(unsigned id);

}  // namespace res
