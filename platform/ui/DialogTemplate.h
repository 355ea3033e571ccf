// A dialog template: the window and its controls in dialog units, as a resource script gives them.
//
// Plain data without Qt, so that the resources can be written as tables. CDialog builds the
// widgets from it (platform/ui/CDialog.h).
#pragma once

#include <string>
#include <vector>

namespace ui {

// The identifiers of the standard buttons, which are also the results of a message box and of a
// dialog's modal run.
enum DialogResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

enum class ControlKind {
  DefPushButton,  // the default button: Enter presses it
  PushButton,
  GroupBox,
  Label,
  Edit,
  DropList,       // a drop-down list without typing
  Picture,        // shows a bitmap resource
  Icon,           // shows an icon resource
  Hosted,         // a component hosted by the window without a surface of its own
};

// Control styles; combine with |.
enum ControlStyle : unsigned {
  kNone = 0,
  kHidden = 1u << 0,       // not visible at creation
  kTabStop = 1u << 1,
  kGroup = 1u << 2,        // starts a group
  kReadOnly = 1u << 3,
  kNoPrefix = 1u << 4,     // '&' is shown as it is, not as a mnemonic
  kSunken = 1u << 5,       // sunken client edge
  kStaticEdge = 1u << 6,   // modal-frame edge around a read-only field
  kHScroll = 1u << 7,      // an edit that scrolls its text horizontally
  kVScroll = 1u << 8,
  kBorder = 1u << 9,
  kUnsorted = 1u << 10,
};

// Window styles of the dialog itself.
enum DialogStyle : unsigned {
  kDialogNone = 0,
  kVisible = 1u << 0,      // shown as soon as it is created
  kSysMenu = 1u << 1,      // has the window menu (close box)
  kTopMost = 1u << 2,      // stays above other windows
  kAppWindow = 1u << 3,    // shown on the taskbar
  kCentered = 1u << 4,     // centred over its owner when run
};

struct DialogItem {
  int id;                  // -1 for a control that is never addressed
  ControlKind kind;
  std::string text;        // UTF-8
  int x, y, cx, cy;        // dialog units
  unsigned style = kNone;
  unsigned image = 0;      // bitmap or icon resource of a Picture or Icon
};

struct DialogTemplate {
  unsigned id;
  std::string caption;
  int x, y, cx, cy;        // dialog units
  std::string fontFace;    // the face the template names; the system's sans-serif stands in
  int pointSize;
  unsigned style;
  std::vector<DialogItem> items;  // in tab order
};

}  // namespace ui
