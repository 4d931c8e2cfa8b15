/*
 * Returns a CFormTexts that holds the four move texts and the update, delete, refresh and close
 * texts, each set to have the row's position appended.
 */
#include "manager/operations/positioned_texts.h"

namespace manager {

CFormTexts PositionedFormTexts() {
    CFormTexts texts;
    texts.moveStatus = {"Move to first record: ", "Move to last record: ", "Move to Next record: ",
                        "Move to previous record: "};
    texts.movePosition = true;
    texts.update = {"Updates records: ", true};
    texts.remove = {"Delete record: ", true};
    texts.refresh = {"Refresh records: ", true};
    texts.close = {"Close the form: ", true};
    return texts;
}

}  // namespace manager
