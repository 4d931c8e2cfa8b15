/*
 * Helpers the printer-module dialogs share. ConnectServer opens an engine link by server name with
 * the system ini path, ServerError shows the fixed error box, and MakeButton builds a button from
 * a control id, a rectangle and an optional click action.
 */
#include "controls/QA410/dialog_support.h"

#include <QPushButton>

#include "controls/framework/control_ini.h"
#include "platform/ui/message_box.h"

namespace qa {

ComPtr<IEngineLink> ConnectServer(const std::string& serverName) {
    return ConnectEngine(serverName.c_str(), controls::SystemIniPath());
}

void ServerError() {
    platform::MessageBox("Server Error", "Error");
}

QPushButton* MakeButton(QWidget* parent, int id, const QString& text, QRect where,
                        std::function<void()> action) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString("id%1").arg(id));
    button->setGeometry(where);
    // An empty action leaves the button unconnected. With parent as the connection's context, Qt
    // stops calling the action once the parent is destroyed.
    if (action) QObject::connect(button, &QPushButton::clicked, parent, std::move(action));
    return button;
}

}  // namespace qa
