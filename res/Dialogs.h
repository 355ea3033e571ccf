// The dialog templates 100 (the About box) and 102 (the control window), in dialog units.
#pragma once

#include "platform/ui/DialogTemplate.h"

namespace res {

const ui::DialogTemplate& AboutDialogTemplate();   // IDD_ABOUTBOX
const ui::DialogTemplate& ServerDialogTemplate();  // IDD_TRALVIK_DIALOG

}  // namespace res
