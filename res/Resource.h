// Identifiers of the program's resources: dialog templates, their controls, the icon and the bitmap.
// The string identifiers are in res/Strings.h.
#pragma once

namespace res {

enum ResourceId : unsigned {
  IDM_ABOUTBOX = 16,         // command of the About item on the window's menu
  IDD_ABOUTBOX = 100,
  IDD_TRALVIK_DIALOG = 102,
  IDR_MAINFRAME = 128,       // the program icon: two squares, yellow in front of green
  IDB_STOP = 132,            // the stop sign that blinks while the window waits for the service
};

enum ControlId : int {
  IDC_STATIC = -1,
  IDC_MAPISESSION = 1000,
  IDC_MAPIMESSAGES = 1001,
  IDC_INTERVAL = 1002,
  IDC_RETRIES = 1003,
  IDC_HOUR = 1005,
  IDC_KONIEC = 1006,
  IDC_STATUS = 1007,
  IDC_PICTURE = 1008,
};

// Qt resource paths of the images.
inline constexpr const char* kIcon32Path = ":/tralvik/icon-128-32.png";
inline constexpr const char* kIcon16Path = ":/tralvik/icon-128-16.png";
inline constexpr const char* kStopBitmapPath = ":/tralvik/bitmap-132.png";

}  // namespace res
