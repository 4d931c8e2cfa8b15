// The print spooler as the print thread uses it: one raw job per receipt, in
// the steps the thread logs one by one. The real one is CUPS (libcups);
// tests give their own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace receipts {

class ISpoolJob {
public:
    virtual ~ISpoolJob() = default;
    // Each step answers false when it failed; the thread then undoes the
    // steps begun (EndPage, EndDoc as far as begun) and destroys the job,
    // which closes the printer.
    virtual bool StartDoc(const std::string& documentName) = 0;
    virtual bool StartPage() = 0;
    virtual bool Write(std::string_view data) = 0;
    virtual bool EndPage() = 0;
    virtual bool EndDoc() = 0;
};

class ISpooler {
public:
    virtual ~ISpooler() = default;
    // Opens the named printer (a destination name, never a path or a command);
    // null when it does not open.
    virtual std::unique_ptr<ISpoolJob> Open(const std::string& printer) = 0;
};

// Raw jobs to CUPS destinations through libcups.
std::unique_ptr<ISpooler> MakeCupsSpooler();

}  // namespace receipts
