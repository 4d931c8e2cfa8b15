/*
 * Brings a stock back within 0 and the maximum, and lays a dialog edit onto the tank's current
 * values field by field.
 */
#include "controls/Levlo/tank_edit.h"

namespace levlo {

StockBound BoundStock(double& stock, double maximum) {
    if (stock < 0) {
        stock = 0;
        return StockBound::Negative;
    }
    if (stock > maximum) {
        stock = maximum;
        return StockBound::OverCapacity;
    }
    return StockBound::None;
}

TankValues ApplyTankEdit(const TankValues& now, const TankEdit& edit) {
    TankValues v = now;
    if (edit.name) v.name = *edit.name;
    if (edit.maximum) v.maximum = *edit.maximum;
    if (edit.reorder) v.reorder = *edit.reorder;
    if (edit.stop) v.stop = *edit.stop;
    if (edit.stockChange != 0) {
        v.stock = now.stock + edit.stockChange;
        // The bound uses the maximum after the edit, so a lowered maximum caps the moved stock.
        BoundStock(v.stock, v.maximum);
    }
    return v;
}

}  // namespace levlo
