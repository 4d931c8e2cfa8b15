// The layout of the small one-edit dialogs (Change Address, a control's value
// input): 124 x 44 dialog units, edit 204 on the left, OK (1) over Cancel (2)
// on the right. OK is the default button and runs `onOk`; Cancel rejects.
#pragma once

#include <functional>

class QDialog;
class QLineEdit;

namespace controls {

QLineEdit* LayOutEditDialog(QDialog& dialog, int resourceId, std::function<void()> onOk);

}  // namespace controls
