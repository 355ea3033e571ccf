// Drives a modal dialog that a call under test is about to run: once the dialog is up, the
// action is applied to it from inside its own modal loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace qttest {

// Calls action(dialog) on the shown window of that object name (the active modal one, when empty),
// polling every 10 ms for up to ten seconds.
inline void WhenModalShown(const QString& objectName, std::function<void(QWidget*)> action) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, objectName, action, tries] {
    QWidget* modal = nullptr;
    if (objectName.isEmpty()) {
      modal = QApplication::activeModalWidget();
    } else {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == objectName) modal = widget;
    }
    if (modal) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    } else if (++*tries > 1000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
}

}  // namespace qttest
