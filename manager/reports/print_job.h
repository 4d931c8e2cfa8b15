#pragma once
// A printed report's job: the pages the printer's own engine paints (on the printer's
// paper, with its resolution) go into a temporary file of the print's own, and only a
// whole file is handed to the print system, with the options the print dialog chose.
// A print stopped before the hand-over sends nothing, and a file the temporary folder
// does not take whole is a failure with the system's reason, never a partial job.

#include <QString>
#include <string>
#include <thread>

class QPrinter;

namespace manager::reports {

// The temporary file. The print engine writes its file through a buffered file of its own
// that drops the reason of a failed write, so it writes into a pipe, and a thread of this
// file's writes what comes out of it into the file, checking every write.
class CPrintFile {
public:
    // The file in `folder` ("" for the system's temporary folder); CDataError 482 with the
    // system's reason when it cannot be made.
    explicit CPrintFile(const std::string& folder);
    ~CPrintFile();
    CPrintFile(const CPrintFile&) = delete;
    CPrintFile& operator=(const CPrintFile&) = delete;

    // The name the printer writes to (QPrinter::setOutputFileName): not one ending in
    // ".pdf", which would make the printer a PDF writer without the print system's paper.
    QString WriterName() const;
    // Once the printer has opened its end (its painter began), or could not.
    void WriterOpened();
    // Once the printer's painter has ended: waits for every byte; 0, or the errno of the
    // write the file did not take.
    int Finish();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    int pipeRead_ = -1;
    int pipeWrite_ = -1;
    int error_ = 0;
    std::thread copier_;
};

// Hands the whole file to the print system as the printer's own job would have gone: to
// the printer's queue (without its instance), titled with the document name, with the
// paper, copies, collation, sides and orientation and the print system's options the
// print dialog set. Empty when the print system took the job, else its reason.
std::string SubmitPrintFile(const QPrinter& printer, const std::string& file);

}  // namespace manager::reports
