// A printer module's templates and tables on any bytes: the module form as
// the editors show it (receipt and report rules), the text form as they save
// it, and the user table and job list as the dialogs list and write them.
//
// Input: one byte choosing the field size (1 to 256, or 1024), the rest the
// bytes (read as module form, as text form and as a table).

#include <algorithm>
#include <string>
#include <vector>

#include "controls/QA410/template_text.h"
#include "controls/QA410/user_table.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t choice = in.U8();
    const size_t field = choice == 0 ? 1024 : choice;
    const std::vector<uint8_t> bytes = in.Rest();

    for (auto codes : {qa::FieldCodes::Receipt, qa::FieldCodes::Report}) {
        const std::string text = qa::ModuleToText(bytes.data(), bytes.size(), codes);
        FUZZ_CHECK(text.find('\0') == std::string::npos, "a zero in the text form");
    }

    // An editor's text holds no NUL (one would end the template where it stands).
    // A 'ÿ' (0xFF) is copied as the module's field marker, as the module reads
    // it: the one text that does not come back as typed, so it is left out here.
    std::string asText(bytes.begin(), bytes.end());
    asText.erase(std::remove_if(asText.begin(), asText.end(),
                                [](char c) { return c == '\0' || c == '\xFF'; }),
                 asText.end());
    const std::vector<uint8_t> module = qa::TextToModule(asText, field);
    FUZZ_CHECK(module.size() == field, "a module form of another size than its field");
    FUZZ_CHECK(module.back() == 0, "a field without its closing zero");
    // What the reports editor shows of a field it saved, saved again, is the same field.
    const std::string shown =
        qa::ModuleToText(module.data(), module.size(), qa::FieldCodes::Report);
    FUZZ_CHECK(qa::TextToModule(shown, field) == module,
               "a report field that changes when saved again");

    const auto users = qa::DecodeUserTable(bytes);
    const auto rewritten = qa::DecodeUserTable(qa::EncodeUserTable(users, 64));
    FUZZ_CHECK(rewritten.size() == std::min<size_t>(users.size(), 64), "users lost or made up");
    for (size_t i = 0; i < rewritten.size(); ++i) {
        FUZZ_CHECK(rewritten[i].employee == users[i].employee && rewritten[i].pin == users[i].pin &&
                       rewritten[i].name == users[i].name && rewritten[i].groups == users[i].groups,
                   "a user that changes when written back");
        FUZZ_CHECK(qa::GroupMaskOf(qa::GroupText(users[i].groups)) == users[i].groups,
                   "a group text that reads back as another mask");
    }
    const auto jobs = qa::DecodeJobList(bytes);
    FUZZ_CHECK(qa::DecodeJobList(qa::EncodeJobList(jobs)) ==
                   std::vector<std::string>(jobs.begin(),
                                            jobs.begin() + std::min<size_t>(jobs.size(), 64)),
               "job numbers that change when written back");
    return 0;
}
