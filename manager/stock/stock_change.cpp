/*
 * Turns the stock window's texts into numbers and back. A typed change is added to the current
 * stock and held at the capacity, and the change that OK hands over is split into removed and
 * added texts.
 */
#include "manager/stock/stock_change.h"

#include "manager/shell/data/data_error.h"
#include "manager/shell/data/field_values.h"

namespace manager {

double NumberInText(std::string_view text) {
    const std::optional<double> number = ParseLocaleFreeNumber(text);
    if (!number) throw CDataError::TypeMismatch();
    return *number;
}

CNewStock RecomputeNewStock(std::string_view stock, std::string_view typed, double capacity) {
    // An empty box or a lone minus sign counts as 0, so neither raises CDataError.
    if (typed.empty() || typed == "-") typed = "0";
    const double change = NumberInText(typed);
    const double sum = NumberInText(stock) + change;
    if (sum > capacity)
        return {ShortDecimalComma(capacity), true, change >= capacity ? capacity : change};
    return {ShortDecimalComma(sum), false, change};
}

// The sign decides which box gets the value: a negative change goes to removed as its own negative
// value, and added gets "0".
std::optional<CStockChangeTexts> StockChangeTexts(double change) {
    if (change > 0) return CStockChangeTexts{"0", ShortDecimalComma(change)};
    if (change < 0) return CStockChangeTexts{ShortDecimalComma(change), "0"};
    return std::nullopt;
}

}  // namespace manager
