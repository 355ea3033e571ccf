#include "res/Dialogs.h"

#include "res/Resource.h"

namespace res {

using namespace ui;

const DialogTemplate& AboutDialogTemplate() {
  static const DialogTemplate kTemplate{
      IDD_ABOUTBOX, "O porogramie...", 0, 0, 217, 55, "MS Sans Serif", 8,
      kSysMenu | kCentered,
      {
          {IDC_STATIC, ControlKind::Icon, "", 11, 17, 20, 20, kNone, IDR_MAINFRAME},
          {IDC_STATIC, ControlKind::Label, "Tralvik Wersja 1.0", 40, 10, 119, 8, kGroup | kNoPrefix},
          {IDC_STATIC, ControlKind::Label,
           "Bramka między bazą danych biura a pocztą.\nWszelkie prawa zastrzeżone.", 40, 25, 170,
           23, kGroup},
          {IDOK, ControlKind::DefPushButton, "OK", 178, 7, 32, 14, kGroup | kTabStop},
      }};
  return kTemplate;
}

const DialogTemplate& ServerDialogTemplate() {
  static const DialogTemplate kTemplate{
      IDD_TRALVIK_DIALOG, "Tralvik", 0, 0, 226, 138, "MS Sans Serif", 8,
      kVisible | kSysMenu | kTopMost | kAppWindow,
      {
          {IDOK, ControlKind::DefPushButton, "OK", 169, 87, 50, 14, kTabStop},
          {IDCANCEL, ControlKind::PushButton, "Anuluj", 170, 105, 50, 14, kTabStop},
          {IDC_MAPISESSION, ControlKind::Hosted, "", 170, 34, 25, 23, kHidden},
          {IDC_MAPIMESSAGES, ControlKind::Hosted, "", 194, 34, 25, 23, kHidden},
          {IDC_STATIC, ControlKind::GroupBox, "Ustawienia", 7, 7, 154, 113},
          {IDC_STATIC, ControlKind::Label, "Sprawdzaj pocztę co", 15, 29, 67, 8, kGroup},
          {IDC_INTERVAL, ControlKind::Edit, "", 86, 25, 37, 12, kBorder | kHScroll | kTabStop},
          {IDC_STATIC, ControlKind::Label, "minut.", 127, 29, 20, 8, kGroup},
          {IDC_STATIC, ControlKind::Label, "Powtarzaj próbę wysłania w wypadku błędu", 16, 52, 140,
           8, kGroup},
          {IDC_RETRIES, ControlKind::Edit, "", 15, 65, 40, 12, kBorder | kHScroll | kTabStop},
          {IDC_STATIC, ControlKind::Label, "razy.", 57, 69, 16, 8, kGroup},
          {IDC_STATIC, ControlKind::Label, "Czyść bazę danych o godzinie", 15, 93, 96, 8, kGroup},
          // The list's height (70) is that of the dropped-down list; the closed box is as high as
          // one line of the font.
          {IDC_HOUR, ControlKind::DropList, "", 111, 90, 48, 70, kUnsorted | kVScroll | kTabStop},
          {IDC_KONIEC, ControlKind::PushButton, "Koniec", 166, 7, 53, 18, kSunken | kTabStop},
          {IDC_STATUS, ControlKind::Edit, "", 0, 123, 225, 14,
           kReadOnly | kBorder | kStaticEdge | kTabStop},
          {IDC_PICTURE, ControlKind::Picture, "", 174, 42, 32, 30, kHidden, IDB_STOP},
      }};
  return kTemplate;
}

}  // namespace res
