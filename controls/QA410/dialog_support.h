// What the printer-module dialogs share: their engine link, by the control's
// server name, the box of a failed transfer, and their buttons.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <string>

#include "engineclient/engine_link.h"

class QPushButton;
class QWidget;

namespace qa {

ComPtr<IEngineLink> ConnectServer(const std::string& serverName);

// "Server Error", captioned "Error".
void ServerError();

// A push button named after its control id ("id<n>") that runs `action` when clicked.
QPushButton* MakeButton(QWidget* parent, int id, const QString& text, QRect where,
                        std::function<void()> action = {});

}  // namespace qa
