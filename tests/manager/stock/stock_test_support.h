#pragma once
// What the stock record tests share: the window fixture and a tank form stand-in for the
// windows that the tank form opens.

#include <optional>
#include <string>
#include <utility>

#include "manager/stock/tank_form_link.h"
#include "tests/manager/form_test.h"

namespace manager_test {

// Records what the stock window and the recipient form do to the tank form.
struct CTankFormStandIn : manager::ITankFormLink {
    std::string max = "1000,00", stock = "500,00", unit = "l", tankNo = "7";
    std::optional<std::string> stockSet;
    std::optional<std::pair<std::string, std::string>> change;  // removed, added
    int focusStock = 0, unlockType = 0, hideEditStock = 0, shown = 0;

    std::string MaxText() const override { return max; }
    std::string StockText() const override { return stock; }
    std::string DispenseUnitText() const override { return unit; }
    std::string TankNoText() const override { return tankNo; }
    void SetStockText(const std::string& text) override { stockSet = text; }
    void SetStockChange(const std::string& removed, const std::string& added) override {
        change = {removed, added};
    }
    void FocusStock() override { ++focusStock; }
    void UnlockTankType() override { ++unlockType; }
    void HideEditStock() override { ++hideEditStock; }
    void ShowAgain() override { ++shown; }
};

using StockTest = FormTest;

}  // namespace manager_test
