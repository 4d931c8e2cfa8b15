#pragma once
// ManageTankMessageRecipient: the alert recipients of one tank (the FluidContacts rows
// of the tank form's tank number), which the messaging service reads as they are typed.
// Alert type, method and name are offered in lists read once at load; choosing the type
// "CONT" from its list opens the schedule; choosing a known name fills the recipient's
// other values from where that name was used first.

#include <map>
#include <string>
#include <vector>

#include "manager/shell/data/record_form.h"

class QComboBox;
class QLineEdit;

namespace manager {

class CLimitedTextEdit;
class ITankFormLink;

// The longest message that can be typed.
inline constexpr int kRecipientMessageLength = 100;

class CManageTankMessageRecipient : public CRecordForm {
public:
    // Reads the tank number from the tank form, which shows again when this form closes.
    CManageTankMessageRecipient(CManagerContext& context, ITankFormLink& tankForm,
                                QWidget* parent = nullptr);

    const std::string& TankNo() const { return tankNo_; }
    // txtFields(index): 0 ContactNo, 1 TankNo, 2 TimeSchedule, 3 Reminder,
    // 5 RecipientOrganization, 6 NotificationAddress, 8 Info.
    QLineEdit* Field(int index) const;
    CLimitedTextEdit* MessageField() const { return message_; }
    // cboField(index): 0 AlertType, 1 NotificationMethod, 2 RecipientName.
    QComboBox* Combo(int index) const;

    void OnAdd() override;
    void OnEdit() override;
    void OnUpdate() override;
    void OnCancel() override;
    void OnRefresh() override;

    // A choice from the lists.
    void OnAlertTypeChosen();
    void OnNameChosen();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct CKnownRecipient {
        std::string name, organization, address, message, info;
    };

    void BuildControls();
    void ReadLists();
    // The values after Update and Cancel: the schedule enabled, the boxes and lists locked.
    void LockRecipient();
    void UnlockRecipient();

    ITankFormLink& tankForm_;
    std::string tankNo_;
    std::map<int, QLineEdit*> fields_;
    CLimitedTextEdit* message_ = nullptr;
    std::vector<QComboBox*> combos_;
    std::vector<CKnownRecipient> known_;
    int contactCount_ = 0;
};

}  // namespace manager
