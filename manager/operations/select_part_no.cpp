/*
 * Fills the part-number picker with the non-empty article numbers of the Fluid table, read on a
 * connection opened for this load. It then sets the caller's current part number as the box text.
 * OK passes whatever the box holds to the Chosen callback.
 */
#include "manager/operations/select_part_no.h"

#include <QComboBox>

#include "manager/shell/data/data_error.h"
#include "manager/shell/form_support.h"
#include "manager/shell/manager_context.h"
#include "platform/odbc/odbc.h"

namespace manager {

CSelectPartNo::CSelectPartNo(const CManagerContext& context, Chosen chosen, QWidget* parent)
    : CPickerDialog(
          context, {"Select_PartNo", "Select part number", 2040, "Part number", 2040, "PartSelect"},
          parent),
      chosen_(std::move(chosen)) {
    // Part numbers are free text: a long one neither widens the dialog nor hides its start.
    KeepDesignWidth(Box());
}

void CSelectPartNo::Load(const QString& current) {
    try {
        platform::odbc::Connection connection(Context().ConnectionText());
        Translate();
        platform::odbc::ResultSet rows =
            connection.Query("SELECT ArtikelNumber FROM Fluid ORDER BY ArtikelNumber");
        while (rows.Next()) {
            const std::string number = rows.GetAt(0);
            if (!number.empty()) Box().addItem(QString::fromStdString(number));
        }
    } catch (const platform::odbc::DbError& error) {
        // A DbError raised while connecting or reading reaches the caller as a CDataError.
        throw CDataError::FromDb(error, {});
    }
    // The text is set after filling, so it need not be one of the listed numbers; ShowBeginning
    // then shows the start of a long number.
    Box().setEditText(current);
    ShowBeginning(*Box().lineEdit());
}

void CSelectPartNo::HandOn() {
    if (chosen_) chosen_(Box().currentText().toStdString());
}

}  // namespace manager
