#include "manager/reports/menu/report_flows.h"

#include "manager/reports/limit_values.h"
#include "platform/text/ascii.h"

namespace manager::reports {
namespace {

using CAnswers = std::vector<CDialogAnswer>;

// The key of the commands asked for a period only: LIKE "%" selects every key.
constexpr const char* kEveryKey = "%";

std::string Trimmed(const std::string& text) {
    return std::string(platform::TrimBlanks(text));
}

// The period's two values in the run and its texts for the header.
void PutPeriod(CRunParameters& run, const CPeriod& period) {
    run.values.emplace_back(Trimmed(period.startValue));
    run.values.emplace_back(Trimmed(period.endValue));
    run.startText = Trimmed(period.startText);
    run.endText = Trimmed(period.endText);
}

CRunParameters FlowB(const CAnswers& a) {
    CRunParameters run;
    run.values.emplace_back(Trimmed(a[0].text));
    return run;
}

CRunParameters FlowC(const CReportCommandRow& row, const CAnswers& a) {
    CRunParameters run;
    // The transaction list by period is the one command without a key.
    if (row.parameters.size() > 2) run.values.emplace_back(std::string(kEveryKey));
    PutPeriod(run, a[0].period);
    return run;
}

CRunParameters FlowD(const CAnswers& a) {
    CRunParameters run;
    run.values.emplace_back(Trimmed(a[0].text));
    PutPeriod(run, a[1].period);
    return run;
}

// Fluid name, work order, period: the command takes the period first.
CRunParameters FlowE(const CAnswers& a) {
    CRunParameters run;
    PutPeriod(run, a[2].period);
    run.values.emplace_back(Trimmed(a[1].text));
    run.values.emplace_back(Trimmed(a[0].text));
    return run;
}

// The limit as typed: the volume reports print it so, the frequency report's header
// reads it again.
CRunParameters FlowF(const CReportCommandRow& row, const CAnswers& a, const QLocale& locale) {
    CRunParameters run;
    const std::string& typed = a[0].text;
    PutPeriod(run, a[1].period);
    if (row.dialogs[0] == CInputDialog::VolLimit)
        run.values.emplace_back(static_cast<double>(VolumeLimitValue(typed, locale)));
    else
        run.values.emplace_back(FrequencyLimitValue(typed, locale));
    run.limitText = typed;
    return run;
}

}  // namespace

std::optional<CRunParameters> AskRun(const CReportCommandRow& row, IParameterDialogs& dialogs,
                                     const QLocale& locale) {
    CAnswers answers;
    for (CInputDialog dialog : row.dialogs) {
        std::optional<CDialogAnswer> answer = dialogs.Ask(dialog);
        if (!answer) return std::nullopt;
        answers.push_back(std::move(*answer));
    }
    switch (row.flow) {
        case CFlow::A:
            return CRunParameters{};
        case CFlow::B:
            return FlowB(answers);
        case CFlow::C:
            return FlowC(row, answers);
        case CFlow::D:
            return FlowD(answers);
        case CFlow::E:
            return FlowE(answers);
        case CFlow::F:
            return FlowF(row, answers, locale);
    }
    return std::nullopt;
}

}  // namespace manager::reports
