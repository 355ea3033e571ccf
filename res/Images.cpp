#include "res/Images.h"

#include "res/Resource.h"

// Outside any namespace, as Qt's macro requires. A static library's resources are registered
// only when something calls this, so every accessor below does.
static void RegisterImages() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(tralvik);
    return true;
  }();
  (void)registered;
}

namespace res {

QIcon ProgramIcon() {
  RegisterImages();
  QIcon icon;
  icon.addFile(QString::fromLatin1(kIcon32Path), QSize(32, 32));
  icon.addFile(QString::fromLatin1(kIcon16Path), QSize(16, 16));
  return icon;
}

QPixmap LoadImage(unsigned id) {
  RegisterImages();
  switch (id) {
    case IDB_STOP:
      return QPixmap(QString::fromLatin1(kStopBitmapPath));
    case IDR_MAINFRAME:
      return QPixmap(QString::fromLatin1(kIcon32Path));
    default:
      return {};
  }
}

}  // namespace res
