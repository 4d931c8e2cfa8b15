#pragma once
// The stock window's arithmetic: the new stock of a tank after a typed change, held at
// the tank's capacity, and the change that OK hands over to the tank form.

#include <optional>
#include <string>
#include <string_view>

namespace manager {

struct CNewStock {
    std::string text;   // the new stock as shown ("700", "450,5")
    bool overCapacity;  // shown as the capacity, in red, with the warning
    double change;      // what OK hands over
};

// `stock` is the current stock's text, `typed` the change as typed ("" and "-" count as
// 0). Over the capacity the new stock is the capacity, and the change handed over is the
// typed change, or the capacity when the typed change is at least the capacity. There is
// no lower limit. A text that is no number raises CDataError 13.
CNewStock RecomputeNewStock(std::string_view stock, std::string_view typed, double capacity);

// The number in a box's text (a decimal comma or point); CDataError 13 when it is none.
double NumberInText(std::string_view text);

// What the tank form's hidden boxes receive for a change: removed and added, as texts;
// nothing for a change of 0.
struct CStockChangeTexts {
    std::string removed;
    std::string added;
};
std::optional<CStockChangeTexts> StockChangeTexts(double change);

}  // namespace manager
