#pragma once
// What the tank form's stock window and recipient form use of the tank form: a few
// texts and a few steps, never its widgets.

#include <string>

namespace manager {

class ITankFormLink {
public:
    virtual ~ITankFormLink() = default;

    // The texts of the Max, Stock, DispenseUnit and TankNo boxes.
    virtual std::string MaxText() const = 0;
    virtual std::string StockText() const = 0;
    virtual std::string DispenseUnitText() const = 0;
    virtual std::string TankNoText() const = 0;

    // The stock window's OK: the new stock into the Stock box, and the change, when
    // there is one, into the hidden boxes of the volume removed and the volume added.
    virtual void SetStockText(const std::string& text) = 0;
    virtual void SetStockChange(const std::string& removed, const std::string& added) = 0;
    virtual void FocusStock() = 0;
    virtual void UnlockTankType() = 0;
    virtual void HideEditStock() = 0;
    // The recipient form has closed: the tank form shows again.
    virtual void ShowAgain() = 0;
};

}  // namespace manager
