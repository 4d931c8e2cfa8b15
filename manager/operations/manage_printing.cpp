/*
 * Builds the receipt set-up as a record form over ReceiptTable. Six labelled editors are bound to
 * its columns, the rows are read ordered by Reel, and the template combo is then filled with the
 * files listed from the template folders. Add and Edit share BeginChange, which unlocks the boxes
 * but keeps PrintID read-only and enables Update. SetButtons also ties the Windows-printing check
 * box to the browsing state. Add starts the row with the default template and WinPrint 0; Edit
 * puts the default template in the box only when the box is empty.
 */
#include "manager/operations/manage_printing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "manager/operations/positioned_texts.h"
#include "manager/operations/receipt_templates.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/form_support.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/translate_form.h"

namespace manager {
CManagePrinting::CManagePrinting(CManagerContext& context, QWidget* parent)
    : CRecordForm(context, Mode::Record, parent),
      templateFolder_(TemplateFolderOf(context.StartFolder())),
      templateFolders_(TemplateFoldersOf(context.StartFolder())) {
    setObjectName("ManagePrinting");
    setWindowTitle("Manage receipt outputs");
    setProperty(kTextIdProperty, 2350);
    WithTextId(Button("cmdAdd"), 2375);
    WithTextId(Button("cmdEdit"), 2370);
    WithTextId(Button("cmdDelete"), 2380);

    auto* grid = new QGridLayout;
    // Label order follows rows below, not creation order: the combo is row 3 under "Receipt
    // template:", and the box named txtFields3 is row 4 under "Target printer:".
    const std::pair<const char*, int> labels[] = {
        {"PrintID:", 2354},          {"Reel number:", 2355},    {"Sphere number:", 2356},
        {"Receipt template:", 2365}, {"Target printer:", 2360}, {"Windows printing:", 2361}};
    auto textBox = [this](int index) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString("txtFields%1").arg(index));
        return box;
    };
    printId_ = textBox(0);
    QLineEdit* reel = textBox(1);
    QLineEdit* sphere = textBox(2);
    QLineEdit* destination = textBox(3);
    template_ = new QComboBox(this);
    template_->setObjectName("ComboBox0");
    template_->setEditable(true);
    // Typed text is not added to the list, so a path typed by hand stays only in the box and the
    // row.
    template_->setInsertPolicy(QComboBox::NoInsert);
    template_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    printType_ = new QCheckBox(this);
    printType_->setObjectName("chkPrintType");
    QWidget* rows[] = {printId_, reel, sphere, template_, destination, printType_};
    for (int i = 0; i < 6; ++i) {
        auto* label = WithTextId(new QLabel(labels[i].first, this), labels[i].second);
        label->setObjectName(QString("lblLabels%1").arg(i));
        label->setBuddy(rows[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(rows[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    FieldArea()->addLayout(grid);
    FieldArea()->addStretch();
    BindField(printId_, "PrintID");
    BindField(reel, "Reel");
    BindField(sphere, "SphereNo");
    BindField(template_, "Receipt");
    BindField(destination, "QAAddress");
    BindField(printType_, "WinPrint");

    SetFormTexts(PositionedFormTexts());
    // PrintID is read as an integer and WinPrint as yes/no; PrintID is the only model column not
    // marked editable.
    loaded_ = Load(CRecordsetSource::Table("ReceiptTable",
                                           {{"PrintID", CColumnKind::Integer},
                                            {"Reel"},
                                            {"SphereNo"},
                                            {"Receipt"},
                                            {"QAAddress"},
                                            {"WinPrint", CColumnKind::YesNo}},
                                           "Reel"),
                   {CModelColumn::Of("PrintID"), CModelColumn::Of("Reel").Editable(),
                    CModelColumn::Of("SphereNo").Editable(), CModelColumn::Of("Receipt").Editable(),
                    CModelColumn::Of("QAAddress").Editable(),
                    CModelColumn::Of("WinPrint").YesNo().Editable()});
    // A failed load leaves the template list empty and the window unsized, and Loaded() returns
    // false.
    if (!loaded_) return;
    // The list goes in after the boxes are bound: the row's own text stays in the box.
    const QString shown = template_->currentText();
    for (const std::string& path : ListReceiptTemplates(templateFolders_))
        template_->addItem(QString::fromStdString(path));
    template_->setEditText(shown);
    resize(TwipsToPixels(7500, this), TwipsToPixels(4600, this));
}

void CManagePrinting::SetButtons(bool browsing) {
    CRecordForm::SetButtons(browsing);
    printType_->setEnabled(!browsing);
}

void CManagePrinting::BeginChange() {
    LockFields(false);
    printId_->setReadOnly(true);  // the database numbers the rows
    SetButtons(false);
    Button("cmdUpdate")->setEnabled(true);
}

void CManagePrinting::OnAdd() {
    Run(CFormCommand::Add, {}, [this] {
        // The position shown is that of the row that was current before the new one is added.
        SetStatus("Add record: " + std::to_string(Primary().AbsolutePosition()));
        // The bookmark is taken before AddNew, so it marks the row that was current.
        SaveBookmark();
        // Windows printing off, so WinPrint of the new row is 0 rather than empty.
        Primary().AddNew({{"Receipt", DefaultTemplatePath(templateFolders_)}, {"WinPrint", "0"}});
        SetFlags(false, true);
        BeginChange();
    });
}

void CManagePrinting::OnEdit() {
    Run(CFormCommand::Edit, {}, [this] {
        SetStatus("Edit record: " + std::to_string(Primary().AbsolutePosition()));
        // This check runs before the flags change, so with no current row the form stays in the
        // browsing state.
        if (Primary().CurrentIndex() < 0) throw CDataError::NoCurrentRecord();
        SetFlags(true, false);
        SaveBookmark();
        BeginChange();
        // Only the box text is filled here; a template path that is already there is left as it
        // is.
        if (template_->currentText().isEmpty())
            template_->setEditText(QString::fromStdString(DefaultTemplatePath(templateFolders_)));
    });
}

}  // namespace manager
