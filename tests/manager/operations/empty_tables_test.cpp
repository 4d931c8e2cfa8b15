// Every operations form on an empty table: it opens with nothing shown, and Edit and a
// confirmed Delete report that there is no row, with their own texts.

#include <type_traits>

#include "manager/operations/manage_jobs.h"
#include "manager/operations/manage_presets.h"
#include "manager/operations/manage_printing.h"
#include "manager/operations/manage_users.h"
#include "tests/manager/operations/operations_fixture.h"

namespace {

using operations_test::Click;

template <class Form>
class EmptyTable : public operations_test::OperationsTest {};

using Forms = ::testing::Types<manager::CManageUsers, manager::CManagePresets,
                               manager::CManageJobsByjob, manager::CManagePrinting>;
TYPED_TEST_SUITE(EmptyTable, Forms);

TYPED_TEST(EmptyTable, EditAndDeleteReportThatThereIsNoRow) {
    auto form = this->template Open<TypeParam>();
    if (QComboBox* key = form->KeyCombo()) {
        EXPECT_EQ(key->currentText(), "");
        EXPECT_EQ(key->count(), 0);
    }
    if constexpr (std::is_base_of_v<manager::CKeyGridForm, TypeParam>) {
        EXPECT_EQ(form->Data().Lines().rowCount(), 0);  // no lines, no add-row line
    }
    Click(*form, "cmdEdit");
    this->AnswerDelete(true);
    Click(*form, "cmdDelete");
    ASSERT_EQ(this->boxes_.Count(), 2u);
    EXPECT_EQ(this->boxes_.Boxes()[0].text, "There is no record to edit.");
    EXPECT_EQ(this->boxes_.Boxes()[0].caption, "Edit record");
    EXPECT_EQ(this->boxes_.Boxes()[1].text, "There is no current record.");
    EXPECT_EQ(this->boxes_.Boxes()[1].caption, "Update or delete record");
    EXPECT_FALSE(form->EditFlag());
}

}  // namespace
