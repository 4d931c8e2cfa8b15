#pragma once
// A printed report's job: the pages the printer's own engine paints (on the printer's
// paper, with its resolution) go into a file of the print's own, and only a whole file is
// handed to the print system, with the options the print dialog chose. A print stopped
// before the hand-over sends nothing, and a file the temporary folder does not take whole
// is a failure with the system's reason, never a partial job.

#include <QString>
#include <functional>
#include <string>
#include <thread>

class QPrinter;

namespace manager::reports {

// The pages a printer paints, as they come. The print engine writes its file through a
// buffered file of its own that drops the reason of a failed write, so it writes into a
// pipe, and a thread of this object's hands what comes out of it to `sink`, which returns
// 0 or the errno of the write its file did not take. After a failure the rest is only
// read, so that the printer never waits.
class CPagePipe {
public:
    using CSink = std::function<int(const char* data, size_t size)>;
    // CDataError 482 when no pipe can be made.
    explicit CPagePipe(CSink sink);
    ~CPagePipe();
    CPagePipe(const CPagePipe&) = delete;
    CPagePipe& operator=(const CPagePipe&) = delete;

    // The name the printer writes to (QPrinter::setOutputFileName): not one ending in
    // ".pdf", which would make a printer of the print system a PDF writer without its paper.
    QString WriterName() const;
    // Once the printer has opened its end (its painter began), or could not.
    void WriterOpened();
    // Once the printer's painter has ended: waits for every byte; 0, or the errno of the
    // write the sink's file did not take.
    int Finish();

private:
    CSink sink_;
    int read_ = -1;
    int write_ = -1;
    int error_ = 0;
    std::thread copier_;
};

// The print's temporary file, in `folder` ("" for the system's temporary folder), removed
// with this object; CDataError 482 with the system's reason when it cannot be made.
class CPrintFile {
public:
    explicit CPrintFile(const std::string& folder);
    ~CPrintFile();
    CPrintFile(const CPrintFile&) = delete;
    CPrintFile& operator=(const CPrintFile&) = delete;

    // Every byte or the errno of the failed write (a sink of CPagePipe).
    int Write(const char* data, size_t size);
    // 0 or the errno of a file that does not take what it was given as it is closed.
    int Close();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// Hands the whole file to the print system as the printer's own job would have gone: to
// the printer's queue (without its instance), titled with the document name, with the
// paper, copies, collation, sides and orientation and the print system's options the
// print dialog set. Empty when the print system took the job, else its reason.
std::string SubmitPrintFile(const QPrinter& printer, const std::string& file);

}  // namespace manager::reports
