/*
 * Lays a report run's rows out into pages. RunLayoutPass checks that the layout reads the job's
 * command, binds the run values and lets CCommandExecutor push columns, group starts, rows and
 * group ends into a CLayoutBuilder. The builder places each section's controls on the page writer
 * at a running height and hands each finished page to the spool. OnColumns must come first, since
 * it checks every text box and opens page 1, and Finish closes the last page. Group-header sums
 * are left empty until their group ends, then filled in on the open page or patched into a spooled
 * one.
 */
#include "manager/reports/layout_pass.h"

#include <algorithm>

#include "manager/reports/command_executor.h"
#include "manager/reports/display_list.h"
#include "manager/reports/report_connection.h"
#include "manager/reports/value_format.h"
#include "manager/shell/data/data_error.h"
#include "platform/odbc/connection.h"

namespace manager::reports {
namespace {

using platform::odbc::Row;

// The error number that every mismatch between layout and command is raised with.
constexpr long kErrItemNotFound = 3265;
// Progress is reported after rows 1000, 2000 and so on, besides at each page end and in Finish.
constexpr int64_t kProgressRows = 1000;

[[noreturn]] void Refuse(const std::string& text) {
    throw CDataError({kErrItemNotFound, kErrorSource, text});
}

// A text box of a group header that prints a sum of its group: the sum is known only at
// the group's end, so the page gets it late.
struct CLateField {
    // Index of the page that holds the empty item, compared with pageIndex_ to choose between the
    // open page and a spooled one.
    int page = 0;
    // What page_.Append returned for the empty item, the place its value is later written to.
    qint64 position = 0;
    // Gives the format and field the value is formatted with at the group's end.
    const CControl* control = nullptr;
};

class CLayoutBuilder final : public IRowSink {
public:
    // A portrait page is 11906 twips wide and 16838 high, and landscape swaps them. footerTop_ is
    // where the page footer begins: with a bottom margin of 1440 and a footer 500 high it is 16838
    // - 1440 - 500 = 14898, and a missing footer counts as height 0.
    CLayoutBuilder(const CReportJob& job, CPageSpool& spool, const ProgressCallback& progress)
        : job_(job),
          layout_(job.layout),
          command_(job.command),
          spool_(spool),
          progress_(progress) {
        paperWidth_ = layout_.landscape ? kA4LongSide : kA4ShortSide;
        paperHeight_ = layout_.landscape ? kA4ShortSide : kA4LongSide;
        const CSection* footer = layout_.FindSection(CSectionKind::PageFooter);
        footerTop_ = paperHeight_ - layout_.marginBottom - (footer ? footer->height : 0);
    }

    int PaperWidth() const { return paperWidth_; }
    int PaperHeight() const { return paperHeight_; }

    // Checks the whole layout before anything is placed, so a refused layout never starts a page.
    // Group headers and footers read the parent level and its columns. Other sections read the
    // child level when the command groups, else the parent level, and always the row columns. Only
    // text boxes are checked.
    void OnColumns(const std::vector<std::string>& parentColumns,
                   const std::vector<std::string>& rowColumns) override {
        if (layout_.IsGrouped() != command_.IsGrouping()) {
            Refuse("Report " + layout_.report + ": its sections " +
                   (layout_.IsGrouped() ? "group" : "do not group") + " the rows, command " +
                   command_.name + (command_.IsGrouping() ? " groups them" : " does not"));
        }
        for (const CSection& section : layout_.sections) {
            const bool parentSection = section.kind == CSectionKind::GroupHeader ||
                                       section.kind == CSectionKind::GroupFooter;
            for (const CControl& control : section.controls) {
                if (control.kind != CControlKind::TextBox) continue;
                const bool levelOk =
                    parentSection ? command_.IsParentLevel(control.level)
                                  : (command_.IsGrouping() ? command_.IsChildLevel(control.level)
                                                           : command_.IsParentLevel(control.level));
                if (!levelOk) {
                    Refuse("Report " + layout_.report + ": text box " + control.name + " reads '" +
                           control.level + "', which section " + section.name + " does not show");
                }
                const auto& columns = parentSection ? parentColumns : rowColumns;
                if (platform::odbc::FindColumn(columns, control.field) < 0) {
                    Refuse("Report " + layout_.report + ": text box " + control.name +
                           " reads the field '" + control.field + "', which " + control.level +
                           " does not have");
                }
                // A group-header text box showing one of the command's aggregates can be printed
                // only once its group has ended.
                if (section.kind == CSectionKind::GroupHeader &&
                    command_.FindAggregate(control.field)) {
                    lateControls_.push_back(&control);
                }
            }
        }
        // Page 1 is opened only after every text box has passed.
        StartPage();
    }

    void OnGroupStart(const Row& parent) override {
        // A group's late fields are only those placed by its own header.
        lateFields_.clear();
        PlaceBody(CSectionKind::GroupHeader, &parent);
    }

    void OnRow(const Row& row) override {
        PlaceBody(CSectionKind::Detail, &row);
        ++progressState_.rows;
        if (progressState_.rows % kProgressRows == 0) Report();
    }

    void OnGroupEnd(const Row& parent) override {
        // Each sum is formatted from the parent row at the group's end and stored in the spool. It
        // is written into the open page when the header is still on it, else patched into the page
        // already spooled.
        for (const CLateField& late : lateFields_) {
            const uint64_t value = spool_.AppendValue(QString::fromStdString(FormatFieldValue(
                late.control->format, Value(parent, late.control->field), job_.locale)));
            if (late.page == pageIndex_) {
                page_.SetLateValue(late.position, value);
            } else {
                spool_.PatchPage(late.page, static_cast<uint64_t>(late.position), value);
            }
        }
        lateFields_.clear();
        // The footer comes after the patching, so it cannot break the page before the header's
        // values are set.
        PlaceBody(CSectionKind::GroupFooter, &parent);
    }

    void Finish() {
        // A report footer without controls prints nothing: it never starts a page.
        const CSection* footer = layout_.FindSection(CSectionKind::ReportFooter);
        if (footer && !footer->controls.empty()) PlaceBody(CSectionKind::ReportFooter, nullptr);
        // Closes whatever page is open, so a run with no rows still yields page 1 with its headers
        // and footer.
        FinishPage();
        Report();
    }

private:
    // A null column gives no value, which FormatFieldValue receives as such instead of an empty
    // text.
    static std::optional<std::string> Value(const Row& row, const std::string& field) {
        if (row.IsNull(field)) return std::nullopt;
        return row.Get(field);
    }

    void Report() {
        if (progress_) progress_(progressState_);
    }

    void StartPage() {
        y_ = layout_.marginTop;
        // The report header is printed on page 1 only, above the page header.
        if (pageIndex_ == 0) Place(CSectionKind::ReportHeader, nullptr);
        Place(CSectionKind::PageHeader, nullptr);
        // A fresh page counts as empty, so its first body section is placed even when taller than
        // the room.
        bodyEmpty_ = true;
    }

    void FinishPage() {
        // The page footer goes at footerTop_ however far the body reached, which keeps it at the
        // bottom margin.
        y_ = footerTop_;
        Place(CSectionKind::PageFooter, nullptr);
        spool_.AppendPage(page_.Take());
        ++pageIndex_;
        progressState_.pages = pageIndex_;
        Report();
    }

    // Group headers, details, group footers and the report footer come through here and may break
    // the page. Page headers and footers go to Place directly and never do. A missing section is
    // skipped.
    void PlaceBody(CSectionKind kind, const Row* row) {
        const CSection* section = layout_.FindSection(kind);
        if (!section) return;
        // A section that does not fit starts the next page; on a page of its own it is
        // placed in any case, or it would never be.
        if (y_ + section->height > footerTop_ && !bodyEmpty_) {
            FinishPage();
            StartPage();
        }
        Place(kind, row);
        bodyEmpty_ = false;
    }

    // y_ advances by the section's height once both passes are done, so all its controls share the
    // section's top.
    void Place(CSectionKind kind, const Row* row) {
        const CSection* section = layout_.FindSection(kind);
        if (!section) return;
        // Pictures first: the texts of the section stand over them.
        for (const CControl& control : section->controls) {
            if (control.kind == CControlKind::Image) PlaceControl(*section, control, row);
        }
        for (const CControl& control : section->controls) {
            if (control.kind != CControlKind::Image) PlaceControl(*section, control, row);
        }
        y_ += section->height;
    }

    // The room of a run's text (its period or limit, which the system prints whole past
    // its box): up to the nearest control to its right whose box shares its line (an
    // image only when a picture was loaded into it), else up to the report's width.
    int RunTextRoom(const CSection& section, const CControl& label) const {
        // Example: a label at left 1000 and width 800, with a text box on its line at left 3000
        // and a width of 9000, gets 2000. With nothing to its right it gets 8000, and never less
        // than its own width.
        int end = layout_.width;
        for (const CControl& other : section.controls) {
            // Controls starting at or left of the label's left edge cannot cut its text short.
            if (&other == &label || other.left <= label.left) continue;
            if (other.kind == CControlKind::Image && !job_.setup.pictures.count(other.name))
                continue;
            // Vertical overlap of the two boxes; a control of height 0 still counts for the one
            // twip at its top.
            const bool sharesLine = other.top < label.top + label.height &&
                                    label.top < other.top + std::max(other.height, 1);
            if (sharesLine) end = std::min(end, other.left);
        }
        return std::max(end - label.left, label.width);
    }

    void PlaceControl(const CSection& section, const CControl& control, const Row* row) {
        CDisplayItem item;
        // Control positions are relative to the section, so the left margin and the section's
        // current top are added.
        item.rect = QRect(layout_.marginLeft + control.left, y_ + control.top, control.width,
                          control.height);
        item.align = control.align;
        item.font = control.font;
        switch (control.kind) {
            case CControlKind::Image:
                item.kind = CDisplayItem::Kind::Image;
                item.topRight = control.topRight;
                // Images carry the control's name, the key the rendered report's pictures are
                // looked up by.
                item.text = QString::fromStdString(control.name);
                break;
            case CControlKind::Line:
                item.kind = CDisplayItem::Kind::Line;
                break;
            case CControlKind::Label:
                item.text = QString::fromStdString(job_.setup.LabelText(control));
                // Only left-aligned run texts get a room, the width their text may spread over.
                if (control.runText != CRunText::None && control.align == CAlign::Left) {
                    item.room = RunTextRoom(section, control);
                }
                item.fieldCodes = control.HasFieldCodes();
                break;
            case CControlKind::TextBox:
                // A late text box is appended empty and its position recorded; returning here
                // keeps it from being appended twice.
                if (std::find(lateControls_.begin(), lateControls_.end(), &control) !=
                    lateControls_.end()) {
                    lateFields_.push_back({pageIndex_, page_.Append(item), &control});
                    return;
                }
                // Sections placed without a row, such as the page header, leave text boxes empty.
                if (row) {
                    item.text = QString::fromStdString(
                        FormatFieldValue(control.format, Value(*row, control.field), job_.locale));
                }
                break;
        }
        page_.Append(item);
    }

    const CReportJob& job_;
    const CReportLayout& layout_;
    const CReportCommand& command_;
    CPageSpool& spool_;
    const ProgressCallback& progress_;
    CPageWriter page_;
    CPassProgress progressState_;
    int paperWidth_ = 0, paperHeight_ = 0, footerTop_ = 0;
    int pageIndex_ = 0;
    int y_ = 0;
    bool bodyEmpty_ = true;
    std::vector<const CControl*> lateControls_;
    std::vector<CLateField> lateFields_;
};

}  // namespace

std::shared_ptr<const CRenderedReport> RunLayoutPass(const CReportJob& job,
                                                     platform::odbc::Connection& connection,
                                                     std::stop_token stop,
                                                     const ProgressCallback& progress) {
    // The layout's own command must be the parent level of the job's command, or the report would
    // read other data.
    if (!job.command.IsParentLevel(job.layout.command)) {
        Refuse("Report " + job.layout.report + " reads command " + job.layout.command + ", not " +
               job.command.name);
    }
    const platform::odbc::Params values = BindRunValues(job.command, job.run.values);
    auto spool = std::make_shared<CPageSpool>(job.spoolFolder);
    CLayoutBuilder builder(job, *spool, progress);
    // Run returns false when stopped, and the spool is dropped with its only owner.
    if (!CCommandExecutor(job.command).Run(connection, values, builder, stop)) return nullptr;
    // Finish comes only after a complete run, since it writes the report footer and the last page.
    builder.Finish();

    auto report = std::make_shared<CRenderedReport>();
    report->spool = std::move(spool);
    report->landscape = job.layout.landscape;
    report->paperWidth = builder.PaperWidth();
    report->paperHeight = builder.PaperHeight();
    report->marginLeft = job.layout.marginLeft;
    report->marginRight = job.layout.marginRight;
    report->marginTop = job.layout.marginTop;
    report->marginBottom = job.layout.marginBottom;
    report->pictures = job.setup.pictures;
    report->dateText = job.locale.toString(job.date, QLocale::ShortFormat);
    return report;
}

std::shared_ptr<const CRenderedReport> RunLayoutPass(const CReportJob& job, std::stop_token stop,
                                                     const ProgressCallback& progress) {
    // The values are bound once before the connection opens, so bad parameters fail without a
    // database round trip; the overload below binds them again for use.
    BindRunValues(job.command, job.run.values);
    platform::odbc::Connection connection = OpenReportConnection(job.connectionText);
    return RunLayoutPass(job, connection, std::move(stop), progress);
}

}  // namespace manager::reports
