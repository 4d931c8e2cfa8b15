#pragma once
// The manager's one confirmation box: a record form shows it before it deletes data or
// resets a stored state, after writing what it is doing into its own status line, and
// reads the answer once the box has closed.

#include <QDialog>
#include <cstdint>

class QLabel;
class QPushButton;

namespace manager {

class CManagerContext;

class CFrmDeleteVerify : public QDialog {
public:
    static constexpr int16_t kConfirmed = -1;
    static constexpr int16_t kNotConfirmed = 0;

    explicit CFrmDeleteVerify(const CManagerContext& context, QWidget* parent = nullptr);

    // Opens the box modally and returns its answer. Each opening starts not confirmed
    // and gets the focus on Cancel, so Enter at once answers no; only OK confirms.
    int16_t Ask();
    // The answer of the last opening; it stays readable after the box has closed.
    int16_t Action() const { return action_; }

    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const CManagerContext& context_;
    int16_t action_ = kNotConfirmed;
    QLabel* question_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace manager
