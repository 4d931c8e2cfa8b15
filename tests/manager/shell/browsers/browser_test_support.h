#pragma once
// What the browser tests share: the window fixture and the transactions they show.

#include <string>

#include "tests/manager/form_test.h"

namespace manager_test {

class BrowserTest : public FormTest {
protected:
    BrowserTest() = default;
    explicit BrowserTest(vantor::testing::DbKind kind) : FormTest(kind) {}
    // A transaction (number, tank, filled volume, extra).
    void AddTransaction(int number, const std::string& tank, double volume = 1,
                        const std::string& extra = {}) {
        db_.Execute(
            "INSERT INTO FluidTransactions (TransactionNo, Date, FluidNo, FluidName, \"Req "
            "Volume\", \"Disp Volume\", StopCode, Extra) VALUES (?, ?, ?, 'Oil', ?, ?, '0', ?)",
            {number, "2024-07-0" + std::to_string(number % 10) + " 10:00:00", tank, volume, volume,
             extra});
    }
};

}  // namespace manager_test
