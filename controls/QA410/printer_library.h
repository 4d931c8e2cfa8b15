// The printer-module control libraries: QA410.so (modules QA410 and QA411)
// and QA310.so (QA310 and QA311) are one set of sources built twice. What the
// two differ in is this table; each build's export unit picks its entry, and
// the tests use both.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qa {

// What the memory holds for one of a library's two models.
struct PrinterModel {
    uint32_t ringSize;   // transaction records the ring keeps
    uint32_t userTable;  // memory address of the user table
    int users;           // its 16-byte records
};

struct PrinterLibrary {
    const char* name;  // the library's file name without ".so"
    // The two models it serves: the first keeps 912 transactions and 32 users
    // at 0x0C00, the second 896 and 64 at 0xF000.
    std::array<const char*, 2> models;
    const char* className;  // the control's run-time class
    const char* progId;
    const char* clsid;     // the control's class id in registry form
    const char* mapClsid;  // the same as the creation maps write it
    const char* family;    // the family word of the editors' captions
    const char* usersCaption;
    bool deletingStatus;  // "Deleting all transactions..." while the store is emptied
    // The built-in report transaction line: field codes as "@01", lines ending in LF.
    const char* transactionLine;
};

extern const PrinterLibrary kQA410Library;
extern const PrinterLibrary kQA310Library;

// The model of a module type: one of the library's own two, compared exactly;
// any other type (the other library's models included) has none.
std::optional<PrinterModel> ModelOf(const PrinterLibrary& library, std::string_view moduleType);

}  // namespace qa
