// What the user changed in the tank's properties dialog, and how it lands on
// the tank as its source holds it when OK writes: the dialog's values were
// read up to a minute before it opened and the tank goes on being used while
// it is open (the database service books each dispense against the row, the
// printer module against its record), so writing them back whole would undo
// the dispenses booked meanwhile and put back a level another writer set.
#pragma once

#include <optional>
#include <string>

#include "controls/Levlo/tank_values.h"

namespace levlo {

// A field is here only when its text at OK differs from the text it was
// filled with; the stock is the change the user made to it through "Add or
// remove volume" (its bounded results summed over every use).
struct TankEdit {
    std::optional<std::string> name;
    std::optional<double> maximum;
    std::optional<double> reorder;
    std::optional<double> stop;
    double stockChange = 0;

    bool Empty() const { return !name && !maximum && !reorder && !stop && stockChange == 0; }
};

// Which bound a stock was brought back to, if any: below 0 to 0, above the
// maximum to the maximum ("Add or remove volume" says which).
enum class StockBound { None, Negative, OverCapacity };
StockBound BoundStock(double& stock, double maximum);

// The edit put onto the values the source holds now: the changed fields
// replaced, the stock moved by the change and bounded to 0 ... the maximum
// that is written (a stock the user did not change stays as it is).
TankValues ApplyTankEdit(const TankValues& now, const TankEdit& edit);

// A write-back as it landed: the tank afterwards, and its new stock minus the
// stock the source held just before.
struct TankWritten {
    TankValues values;
    double stockChange = 0;
};

}  // namespace levlo
